// The device client's connection: the network identity parser, the status of
// a broker exception, Connect against each interface set of the simulated
// scanner and each way its bootstrap fails, and Disconnect's teardown.
#include "device_client_support.h"

#include "cindral/system_exception.h"
#include "open_descriptors.h"
#include "wait_until.h"

#include <cstring>

namespace {

// Table-driven: a row fails if the parser misreads a key or leaves one of the four fields
// unwritten. Keys a text does not mention must come back as an empty string or port 0, and text
// without a single usable key still returns S_OK.
TEST(NetIDFromString, ReadsTheKeysItKnows) {
  struct Row {
    const char* name;
    const char* text;
    const char* host;
    uint16_t port;
    const char* mac;
    const char* guid;
  };
  const Row rows[] = {
      {"settings form", "\\name:10.0.0.7\\port:9500", "10.0.0.7", 9500, "", ""},
      {"keys without regard to case", "\\HostName:scanner.lan\\PORT:80", "scanner.lan", 80, "", ""},
      {"mac and guid", "\\macaddr:00-11-22-33-44-55\\guid:{AB}", "", 0, "00-11-22-33-44-55", "{AB}"},
      {"no colon: nothing", "just-a-name", "", 0, "", ""},
      {"empty tokens skipped", "\\\\name:h\\\\", "h", 0, "", ""},
      {"later key wins", "\\name:a\\name:b", "b", 0, "", ""},
      {"port stops at a non-digit", "\\port:12ab", "", 12, "", ""},
      {"port kept in 16 bits", "\\port:65537", "", 1, "", ""},
      {"unknown key ignored", "\\colour:red\\name:x", "x", 0, "", ""},
      {"value keeps later colons", "\\name:fe80::1", "fe80::1", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NetworkId id;
    // The structure starts full of 0x5A, so a field the parser forgot to reset shows up as garbage
    // instead of passing as an empty default.
    std::memset(&id, 0x5A, sizeof(id));
    ASSERT_EQ(NetIDFromString(row.text, &id), S_OK);
    EXPECT_STREQ(id.szName, row.host);
    // The port is read digit by digit and kept in 16 bits: "12ab" stops at 12, and 65537 wraps to
    // 65537 - 65536 = 1 without an error.
    EXPECT_EQ(id.port, row.port);
    EXPECT_STREQ(id.szMacAddr, row.mac);
    EXPECT_STREQ(id.szGuid, row.guid);
  }
}

// Values that are too long are cut to the field size less one, leaving room for the NUL, and the
// call still succeeds. Null text, empty text and a null output are the cases that return E_FAIL.
TEST(NetIDFromString, CutsLongValuesAndRefusesNothing) {
  NetworkId id{};
  const std::string long_host = "\\name:" + std::string(400, 'h') + "\\macaddr:" + std::string(40, 'm');
  ASSERT_EQ(NetIDFromString(long_host.c_str(), &id), S_OK);
  EXPECT_EQ(std::strlen(id.szName), sizeof(id.szName) - 1);
  EXPECT_EQ(std::strlen(id.szMacAddr), sizeof(id.szMacAddr) - 1);

  NetworkId untouched;
  std::memset(&untouched, 0x5A, sizeof(untouched));
  EXPECT_EQ(NetIDFromString(nullptr, &untouched), E_FAIL);
  EXPECT_EQ(NetIDFromString("", &untouched), E_FAIL);
  EXPECT_EQ(NetIDFromString("\\name:x", nullptr), E_FAIL);
  // A refused call must leave the caller's structure as it was, so the fill byte is still there
  // after both bad texts.
  EXPECT_EQ(static_cast<uint8_t>(untouched.szName[0]), 0x5A);
}

// The conversion has a side effect: it also clears the exception, so a caller has to keep the
// returned status, as the environment no longer holds it. The kinds do not follow the order of the
// status bits: kind 1 gives 0xF0000002 and kind 2 gives 0xF0000001.
TEST(StatusFromException, MapsEachKindAndClears) {
  const struct {
    int32_t kind;
    CINDRAL_STATUS status;
  } rows[] = {{1, 0xF0000002u}, {2, 0xF0000001u}, {3, 0xF0000004u}, {4, 0xF0000008u}, {11, 0xF0000010u}, {7, 0xF0000011u}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    _VEK_Environment env;
    _Cindral_SystemException failure(row.kind);
    env.set_exception(&failure, CINDRAL_COPY);
    EXPECT_EQ(StatusFromException(env), row.status);
    EXPECT_FALSE(env.has_exception());
  }
  // With no exception pending the result is success, so callers can convert after a call without
  // asking first whether it threw.
  _VEK_Environment clean;
  EXPECT_EQ(StatusFromException(clean), CINDRAL_SUCCESS);
}

TEST_F(DeviceClientTest, ConnectBindsTheInterfacesTheDeviceOffers) {
  struct Row {
    const char* name;
    // The flags stand for Device, Scan, Scan2 and Scan2Ex, in that order.
    sim::Interfaces interfaces;
    uint32_t scan2, scan2ex;
    const char* capabilities_operation;
  };
  const Row rows[] = {
      {"Scan2Ex", {true, true, true, true}, 1, 1, "GetCapabilitiesEx"},
      {"Scan2 only", {true, true, true, false}, 1, 0, "GetCapabilities"},
      {"Scan only through Device", sim::ScanOnly(), 0, 0, "GetCapabilities"},
      {"Scan without Device", {false, true, false, false}, 0, 0, "GetCapabilities"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Config config;
    config.interfaces = row.interfaces;
    // A fatal failure inside a helper only returns from the helper, so it needs this wrapper to
    // end the test too.
    ASSERT_NO_FATAL_FAILURE(StartScanner(config));
    ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
    EXPECT_EQ(client_->Service().Generation().Names().scan2, row.scan2);
    EXPECT_EQ(uint32_t{client_->Service().Extended()}, row.scan2ex);
    EXPECT_EQ(client_->Records().fetched, 1u);
    // The binding decides which operation is sent: Scan2Ex alone uses GetCapabilitiesEx, and the
    // other three rows use GetCapabilities.
    EXPECT_EQ(Requests(row.capabilities_operation), 1u);
    // Sixteen bytes, not terminated.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client_->Records().scanner->byModelNumber), 16),
              "ScanSim FB-ADF 1");
    EXPECT_EQ(client_->Records().scanner->wMaximumXResolution, 1200);
    // The index is the host's scan method, 0 to 3 for platen, feeder, slide and film; each needs
    // its own resolution record.
    for (uint32_t method = 0; method < 4; ++method) ASSERT_NE(client_->Records().resolutions[method], nullptr);
    // Called by hand so that the next row starts with a new scanner. The framework calls it again
    // after the body, so TearDown has to bear being run twice.
    TearDown();
  }
}

TEST_F(DeviceClientTest, ConnectOverUsbBindsTheInterfacesTheDeviceOffers) {
  const struct {
    const char* name;
    sim::Interfaces interfaces;
    uint32_t scan2, scan2ex;
  } rows[] = {
      {"Scan2Ex", {true, true, true, true}, 1, 1},
      {"Scan2 only", {true, true, true, false}, 1, 0},
      {"Scan only", sim::ScanOnly(), 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Config config;
    config.usb = true;
    config.interfaces = row.interfaces;
    ASSERT_NO_FATAL_FAILURE(StartScanner(config));
    // Taken after the scanner has started, so that descriptors opened by the start are part of the
    // baseline and not blamed on the client.
    const int baseline = OpenDescriptors();
    ASSERT_EQ(ConnectUsb(), CINDRAL_SUCCESS);
    EXPECT_EQ(client_->Service().Generation().Names().scan2, row.scan2);
    EXPECT_EQ(uint32_t{client_->Service().Extended()}, row.scan2ex);
    EXPECT_EQ(client_->Records().fetched, 1u);
    EXPECT_EQ(client_->Records().scanner->wMaximumXResolution, 1200);
    // A USB client only drops its proxies; the device goes with the last of them.
    EXPECT_EQ(client_->Disconnect(), CINDRAL_SUCCESS);
    // The client has to be destroyed before the count is checked, because Disconnect alone need
    // not release the last proxy.
    client_.reset();
    EXPECT_TRUE(DescriptorsSettleAt(baseline));
    TearDown();
  }
}

// For T_USB the identity is a device path, not a list of keys. A path that cannot be opened is
// reported as a communication failure, and no records are allocated.
TEST_F(DeviceClientTest, UsbDevicePathThatIsNoScanner) {
  client_ = std::make_unique<CindralScan>("/nonexistent/scanner", T_USB);
  EXPECT_EQ(client_->Connect(), CINDRAL_COMM_FAILURE);
  EXPECT_EQ(client_->Records().scanner, nullptr);
}

// The rows follow the order in which Connect can fail: first its arguments, then the bootstrap
// answer, then the interfaces behind the reference.
TEST_F(DeviceClientTest, ConnectReportsEachFailureAsItsStatus) {
  struct Row {
    const char* name;
    sim::Config config;
    const char* identity;
    int32_t io_type;
    CINDRAL_STATUS status;
  };
  sim::Config neither;
  neither.interfaces = {true, false, false, false};
  sim::Config not_ior;
  not_ior.bootstrap.text = "no reference here";
  sim::Config silent;
  silent.bootstrap.silent = true;
  const Row rows[] = {
      {"unknown I/O type", {}, "\\name:127.0.0.1", 4, CINDRAL_NOT_SUPPORTED},
      {"empty identity", {}, "", T_IP, CINDRAL_BAD_PARAMETER},
      {"identity without a host", {}, "\\port:9500", T_IP, CINDRAL_BAD_PARAMETER},
      {"answer that is not a reference", not_ior, "\\name:127.0.0.1", T_IP, CINDRAL_INVALID_OBJREF},
      {"silent bootstrap", silent, "\\name:127.0.0.1", T_IP, CINDRAL_COMM_FAILURE},
      {"Device with no scan interface", neither, "\\name:127.0.0.1", T_IP, CINDRAL_NONEXISTENT_OBJECT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(StartScanner(row.config));
    // Counted before the client exists, so requests recorded by then are not charged to Connect.
    const size_t before = scanner_->requests().size();
    client_ = std::make_unique<CindralScan>(row.identity, row.io_type);
    EXPECT_EQ(client_->Connect(), row.status);
    // These two statuses are decided from the arguments alone. An identity with only a port parses
    // with S_OK and an empty host, so Connect itself has to turn the missing host down.
    if (row.status == CINDRAL_NOT_SUPPORTED || row.status == CINDRAL_BAD_PARAMETER) {
      EXPECT_EQ(scanner_->bootstrap_requests().size(), 0u);  // no traffic at all
      EXPECT_EQ(scanner_->requests().size(), before);
    }
    EXPECT_EQ(client_->Records().scanner, nullptr);  // nothing allocated before the ladder succeeds
    TearDown();
  }
}

// A refused connection and a silent one are told apart: refusal gives CINDRAL_NO_PERMISSION, while
// the silent bootstrap above gives CINDRAL_COMM_FAILURE.
TEST_F(DeviceClientTest, RefusedBootstrapIsNoPermission) {
  // A port nobody listens on: the scanner is started and stopped to find one.
  ASSERT_NO_FATAL_FAILURE(StartScanner());
  scanner_->stop();
  EXPECT_EQ(Connect(), CINDRAL_NO_PERMISSION);
}

TEST_F(DeviceClientTest, DisconnectLeavesNoDescriptorOpen) {
  ASSERT_NO_FATAL_FAILURE(StartScanner());
  // Lets the count come to rest first; a descriptor still closing after the start would otherwise
  // make the baseline too high.
  ASSERT_TRUE(DescriptorsSettleAt(OpenDescriptors()));
  const int baseline = OpenDescriptors();
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  // Proves that a connection does raise the count; without this, returning to the baseline would
  // show nothing.
  EXPECT_GT(OpenDescriptors(), baseline);
  EXPECT_EQ(client_->Disconnect(), CINDRAL_SUCCESS);
  EXPECT_FALSE(client_->Connected());  // Device and Scan2 dropped
  client_.reset();
  EXPECT_TRUE(DescriptorsSettleAt(baseline));

  // A Scan-only device is bound through Scan alone: its connection goes too.
  TearDown();
  sim::Config scan_only;
  scan_only.interfaces = sim::ScanOnly();
  ASSERT_NO_FATAL_FAILURE(StartScanner(scan_only));
  // The second scanner is a different one, so the first baseline does not apply to it.
  const int baseline2 = OpenDescriptors();
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  client_->Disconnect();
  client_.reset();
  EXPECT_TRUE(DescriptorsSettleAt(baseline2));
}

// Disconnect closes the network connection abortively: the device sees a
// reset, not an orderly end.
TEST_F(DeviceClientTest, DisconnectResetsTheNetworkConnection) {
  ASSERT_NO_FATAL_FAILURE(StartScanner());
  ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  // Starts from zero so that the reset counted below can only come from Disconnect.
  EXPECT_EQ(scanner_->service_resets(), 0u);
  EXPECT_EQ(client_->Disconnect(), CINDRAL_SUCCESS);
  // The device notices the reset in its own time, so the test waits for the first one and then
  // checks that there was exactly one.
  EXPECT_TRUE(test_support::WaitUntil([&] { return scanner_->service_resets() != 0; }));
  EXPECT_EQ(scanner_->service_resets(), 1u);
  client_.reset();
}

// Device is offered but no scan interface, so Connect fails only after it has opened a connection,
// and there is something to clean up.
TEST_F(DeviceClientTest, FailedConnectClosesWhatItOpened) {
  sim::Config neither;
  neither.interfaces = {true, false, false, false};
  ASSERT_NO_FATAL_FAILURE(StartScanner(neither));
  const int baseline = OpenDescriptors();
  EXPECT_EQ(Connect(), CINDRAL_NONEXISTENT_OBJECT);
  client_.reset();  // deleted without Disconnect, as the COM layer does
  EXPECT_TRUE(DescriptorsSettleAt(baseline));
}

TEST_F(DeviceClientTest, CapabilityFetchFailureIsAFailure) {
  sim::Config config;
  // The fault is tied to the operation name. A client bound to Scan2Ex would send
  // GetCapabilitiesEx instead, so the test relies on the default interfaces leading to the plain
  // call.
  config.faults = {{"GetCapabilities", 0, sim::fault::SystemException{"IDL:CORBA/CommunicationFailure:1.0"}}};
  // The SPF read is set up to succeed, so a Connect that returned only the status of its last step
  // would wrongly report success.
  config.device.spf_result = 0;
  config.device.spf_file = "profile";
  ASSERT_NO_FATAL_FAILURE(StartScanner(config));
  EXPECT_NE(Connect(), CINDRAL_SUCCESS);  // the SPF step does not hide it
  EXPECT_EQ(client_->Records().fetched, 0u);
}

// Once the capabilities are in, the SPF result settles the outcome: 4 is accepted as a device
// without SPF, 0 keeps the file, and 1 comes back unchanged as Connect's status.
TEST_F(DeviceClientTest, SpfResultDecidesWhenTheCapabilitiesWereFetched) {
  struct Row {
    const char* name;
    uint32_t spf_result;
    CINDRAL_STATUS status;
    bool file;
  };
  const Row rows[] = {{"not supported is fine", 4, CINDRAL_SUCCESS, false},
                      {"invalid parameter fails Connect", 1, 1, false},
                      {"file read", 0, CINDRAL_SUCCESS, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Config config;
    config.device.spf_result = row.spf_result;
    config.device.spf_file = "spf-text";
    ASSERT_NO_FATAL_FAILURE(StartScanner(config));
    EXPECT_EQ(Connect(), row.status);
    // The count is 1 even in the row where Connect fails, so fetched records do not mean that
    // Connect succeeded.
    EXPECT_EQ(client_->Records().fetched, 1u);
    // The device holds a file text in all three rows; the client keeps one only when the result is
    // 0.
    EXPECT_EQ(!client_->Records().spf_file.is_null(), row.file);
    TearDown();
  }
}

}  // namespace
