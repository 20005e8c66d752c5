// The proxies against the simulated scanner on loopback: every stub once,
// as a table of (operation, argument octets, result, what the reply wrote),
// the request header on the wire, _narrow and QueryInterface, inout records
// replaced by the reply, and the failures a caller must be able to tell
// from a result.
#include "cindral/system_exception.h"
#include "cindral/vek_orb.h"
#include "fake_transport.h"
#include "giop/client.h"
#include "hand_written_peer.h"
#include "iiop/bootstrap.h"
#include "iiop/streams.h"
#include "largest_allocation.h"
#include "scan/proxies.h"
#include "usb/bootstrap.h"
#include "sim/device_profile.h"
#include "sim/ior.h"
#include "sim/scanner.h"
#include "ticket_golden.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kNoResult = 0xDEADBEEF;  // what a void stub's row expects
constexpr int kWaitMs = 3000;

int32_t pending_kind(const _VEK_Environment& env) {
  const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception());
  return failure != nullptr ? failure->kind() : -1;
}

std::string text(const _Cindral_String& value) { return value.is_null() ? std::string() : value.c_str(); }

Bytes ulong_octets(uint32_t value) {
  return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

class Stubs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    int32_t argc = 0;
    _VEK_ORB::init(&argc, nullptr);
    GIOP_Transport::set_oneway_pause_ms(5);
    IIOP_Transport::set_read_timeout_ms(kWaitMs);
  }
  static void TearDownTestSuite() {
    GIOP_Transport::set_oneway_pause_ms(GIOP_Transport::kDefaultOnewayPauseMs);
    IIOP_Transport::set_read_timeout_ms(IIOP_Transport::kDefaultReadTimeoutMs);
    _VEK_ORB::shutdown();
  }
  void TearDown() override { unsetenv("SCANLINK_BOOTSTRAP_PORT"); }

  // Starts a scanner, fetches its reference and narrows it to a Device.
  void Start(sim::Config config = {}) {
    config.read_timeout_ms = kWaitMs;
    env_.clear();
    // The last scanner's references go first: a closed connection stays
    // with them, and the new scanner may be given the same port.
    root_ = _VEK_Object();
    device_ = Device();
    scan_ = Scan();
    scan2_ = Scan2();
    scan2ex_ = Scan2Ex();
    scanner_ = std::make_unique<sim::Scanner>(std::move(config));
    ASSERT_TRUE(scanner_->start());
    if (scanner_->usb_path().empty()) {
      setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(scanner_->bootstrap_port()).c_str(), 1);
      IIOP::GetObjectReference("127.0.0.1", root_, &env_);
    } else {
      UsbIOP::GetObjectReference(scanner_->usb_path().c_str(), root_, &env_);
    }
    ASSERT_FALSE(env_.has_exception());
    ASSERT_FALSE(root_.is_null());
    device_ = Device::_narrow(root_, env_);
    ASSERT_FALSE(env_.has_exception());
    ASSERT_FALSE(device_.is_null());
  }
  // Start, then ask the Device for the three scan interfaces.
  void StartAll(sim::Config config = {}) {
    ASSERT_NO_FATAL_FAILURE(Start(std::move(config)));
    device_.QueryInterface(_Cindral_String("IDL:Scan:1.0"), scan_, env_);
    device_.QueryInterface(_Cindral_String("IDL:Scan2:1.0"), scan2_, env_);
    device_.QueryInterface(_Cindral_String("IDL:Scan2Ex:1.0"), scan2ex_, env_);
    ASSERT_FALSE(env_.has_exception());
  }

  size_t requests() const { return scanner_->requests().size(); }
  // The request the scanner received after the first `before`.
  sim::RecordedRequest received(size_t before) const {
    EXPECT_TRUE(scanner_->wait_for_requests(before + 1, kWaitMs));
    const std::vector<sim::RecordedRequest> all = scanner_->requests();
    return all.size() > before ? all[before] : sim::RecordedRequest{};
  }

  std::unique_ptr<sim::Scanner> scanner_;
  _VEK_Environment env_;
  _VEK_Object root_;
  Device device_;
  Scan scan_;
  Scan2 scan2_;
  Scan2Ex scan2ex_;
};

// One stub call: what goes out, what comes back, what the reply wrote.
struct StubRow {
  std::string operation;
  const char* object;  // the key of the target object
  Bytes arguments;     // the in and inout arguments, little-endian
  std::function<uint32_t(_VEK_Environment&)> call;
  uint32_t result;  // kNoResult for a void stub
  std::function<void()> check;
  bool oneway = false;
};

// What the Scan and Scan2 rows leave behind for their checks.
template <class Settings, class Capabilities>
struct ScanCall {
  Settings ticket;
  Capabilities capabilities;
  ScanStatus status;
  _Cindral_String spf_file{"left over"};
  uint32_t reservation = 0, job = 0, width = 0, height = 0, bytes_per_line = 0, encryption = 0;
  int32_t tma = 0;
};

// The eleven operations the two scan interfaces share, in an order the
// scanner can follow: its reservation and job ids count from 1 for the
// first interface that asks and go on for the second.
template <class Proxy, class Settings, class Capabilities>
std::vector<StubRow> scan_rows(Proxy& proxy, const char* object, ScanCall<Settings, Capabilities>& s,
                               const Bytes& ticket_octets, uint32_t id) {
  return {
      {"_set_userReadyToScan", object, ulong_octets(USER_READY_START),
       [&proxy, &s](_VEK_Environment& env) { proxy._set_userReadyToScan(USER_READY_START, env); return kNoResult; },
       kNoResult, [] {}},
      {"_get_userReadyToScan", object, {}, [&proxy, &s](_VEK_Environment& env) { return proxy._get_userReadyToScan(env); },
       USER_READY_START, [] {}},
      {"Reserve", object, ulong_octets(30), [&proxy, &s](_VEK_Environment& env) { return proxy.Reserve(&s.reservation, 30, env); },
       SCAN_SUCCESS, [&s, id] { EXPECT_EQ(s.reservation, id); }},
      {"Unreserve", object, ulong_octets(id), [&proxy, &s](_VEK_Environment& env) { return proxy.Unreserve(s.reservation, env); },
       SCAN_SUCCESS, [] {}},
      {"SubmitJob", object, ticket_octets, [&proxy, &s](_VEK_Environment& env) { return proxy.SubmitJob(s.ticket, &s.job, env); },
       SCAN_SUCCESS,
       [&s, id, ticket_octets] {
         EXPECT_EQ(s.job, id);
         EXPECT_EQ(written(s.ticket), ticket_octets) << "the device's verified ticket";
       }},
      {"GetBufferInfo", object, ticket_octets,
       [&proxy, &s](_VEK_Environment& env) {
         return proxy.GetBufferInfo(s.ticket, &s.width, &s.height, &s.bytes_per_line, env);
       },
       SCAN_SUCCESS,
       [&s] {
         EXPECT_EQ(s.width, 2550u);
         EXPECT_EQ(s.height, 6600u);
         EXPECT_EQ(s.bytes_per_line, 7650u);
       }},
      {"GetStatus", object, {}, [&proxy, &s](_VEK_Environment& env) { return proxy.GetStatus(s.status, env); }, SCAN_SUCCESS,
       [&s, id] {
         EXPECT_EQ(s.status.adfState(), ADF_STATE_LOADED);
         EXPECT_EQ(s.status.currentJobId(), id);
       }},
      {"StartPage", object, ulong_octets(id),
       [&proxy, &s](_VEK_Environment& env) { proxy.StartPage(s.job, env); return kNoResult; }, kNoResult, [] {}, true},
      {"CancelJob", object, ulong_octets(id),
       [&proxy, &s](_VEK_Environment& env) { proxy.CancelJob(s.job, env); return kNoResult; }, kNoResult, [] {}, true},
      {"GetCapabilities", object, {},
       [&proxy, &s](_VEK_Environment& env) { return proxy.GetCapabilities(s.capabilities, env); }, SCAN_SUCCESS,
       [&s] {
         EXPECT_EQ(text(s.capabilities.modelId()), "ScanSim FB-ADF 1200");
         ASSERT_EQ(s.capabilities.inputSources().length(), 3u);
         EXPECT_EQ(s.capabilities.inputSources()[0].inputSourceType(), INPUT_SOURCE_PLATEN);
       }},
      {"GetSpfFile", object, {}, [&proxy, &s](_VEK_Environment& env) { return proxy.GetSpfFile(s.spf_file, &s.encryption, env); },
       SCAN_NOT_SUPPORTED,
       [&s] {
         EXPECT_TRUE(s.spf_file.is_null()) << "replaced by the reply's empty string";
         EXPECT_EQ(s.encryption, SPF_NOT_ENCRYPTED);
       }},
  };
}

// The same calls over TCP and over the scanner's USB device.
class EveryStub : public Stubs, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryStub, OnceAgainstTheScanner) {
  sim::Config config;
  config.usb = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartAll(config));
  ScanCall<ScanSettings2, ScanCapabilities2> s2;
  s2.ticket = usb_ticket2();
  ScanCall<ScanSettings, ScanCapabilities> s1;
  s1.ticket = ip_ticket();
  Scan2 asked;
  ScanCapabilities2x ex;
  RealignmentInfo info;
  RealignmentData data;

  std::vector<StubRow> rows = {
      {"QueryInterface", "Device",
       concat({ulong_octets(13), {'I', 'D', 'L', ':', 'S', 'c', 'a', 'n', '2', ':', '1', '.', '0'}}),
       [&](_VEK_Environment& env) {
         device_.QueryInterface(_Cindral_String("IDL:Scan2:1.0"), asked, env);
         return kNoResult;
       },
       kNoResult, [&] { EXPECT_FALSE(asked.is_null()); }},
  };
  for (StubRow& row : scan_rows(scan2_, "Scan2", s2, usb_ticket2_octets().little, 1)) rows.push_back(row);
  rows.push_back({"QueryTMAOrientation", "Scan2", ulong_octets(1),
                  [&](_VEK_Environment& env) { return scan2_.QueryTMAOrientation(s2.reservation, &s2.tma, env); },
                  SCAN_SUCCESS, [&] { EXPECT_EQ(s2.tma, TMA_UNPLUGGED); }});
  for (StubRow& row : scan_rows(scan_, "Scan", s1, ip_ticket_octets().little, 2)) rows.push_back(row);
  rows.push_back({"GetCapabilitiesEx", "Scan2Ex", {},
                  [&](_VEK_Environment& env) { return scan2ex_.GetCapabilitiesEx(ex, env); }, SCAN_SUCCESS, [&] {
                    EXPECT_EQ(text(ex.modelId()), "ScanSim FB-ADF 1200");
                    EXPECT_EQ(ex.inputSources().length(), 3u);
                  }});
  rows.push_back({"GetRealignmentInfo", "Scan2Ex", {},
                  [&](_VEK_Environment& env) { return scan2ex_.GetRealignmentInfo(info, env); }, SCAN_SUCCESS,
                  [&] { EXPECT_EQ(info.needsRealignment(), 0); }});
  rows.push_back({"GetRealignmentData", "Scan2Ex",
                  {
                      0,           // cancel
                      0, 0, 0,     // pad
                      0, 0, 0, 0,  // channel_offsets: none
                      0, 0, 0, 0,  // offsets: none
                      0, 0, 0, 0,  // offsets_size
                      0, 0, 0, 0,  // offset_read
                  },
                  [&](_VEK_Environment& env) { return scan2ex_.GetRealignmentData(data, env); }, SCAN_SUCCESS,
                  [] {}});
  ASSERT_EQ(rows.size(), 27u) << "one row per stub";

  uint32_t last_id = 0;
  for (const StubRow& row : rows) {
    SCOPED_TRACE(std::string(row.object) + "::" + row.operation);
    const size_t before = requests();
    const uint32_t result = row.call(env_);
    ASSERT_FALSE(env_.has_exception()) << pending_kind(env_);
    EXPECT_EQ(result, row.result);
    row.check();
    const sim::RecordedRequest sent = received(before);
    EXPECT_EQ(sent.operation, row.operation);
    EXPECT_EQ(sent.object, row.object);
    EXPECT_EQ(sent.response_expected, !row.oneway);
    EXPECT_EQ(sent.arguments(), row.arguments);
    if (last_id != 0) {
      EXPECT_EQ(sent.request_id, last_id + 1) << "one counter, one request per call";
    }
    last_id = sent.request_id;
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, EveryStub, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) { return row.param ? "Usb" : "Tcp"; });

TEST_F(Stubs, TheGetStatusRequestOnTheWire) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const uint32_t id = GIOP_Transport::peek_next_request_id();
  const size_t before = requests();
  ScanStatus status;
  EXPECT_EQ(scan2_.GetStatus(status, env_), SCAN_SUCCESS);
  const Bytes expected = concat({
      {'G', 'I', 'O', 'P', 1, 0},  // magic, version 1.0
      {1, 0},                      // little-endian, Request
      {0xFF, 0xFF, 0xFF, 0xFF},    // size: unknown, as this system's peers expect
      {0, 0, 0, 0},                // service context: none
      ulong_octets(id),            // request id
      {1, 0, 0, 0},                // response expected, pad to 24
      {29, 0, 0, 0},               // object key: 29 octets, keys form
      {1, 'I', 'I', 'O', 'P', '1', '.', '0'},           // its byte order, "IIOP1.0"
      {7, 0, 0, 0, 's', 'c', 'a', 'n', 's', 'i', 'm'},  // key A
      {0, 5, 0, 0, 0, 'S', 'c', 'a', 'n', '2'},         // pad, key B
      {0, 0, 0},                                        // pad to 60
      {9, 0, 0, 0, 'G', 'e', 't', 'S', 't', 'a', 't', 'u', 's'},  // operation, no NUL
      {0, 0, 0},                                                  // pad to 76
      {0, 0, 0, 0},                                               // requesting principal: none
  });
  EXPECT_EQ(received(before).message, expected);
}

// Seven colour modes on the platen, sent by a big-endian scanner, read into a
// record whose sequence already held one mode (so they span chunks), and
// written back as the scanner wrote them.
TEST_F(Stubs, ManyColourModesArriveFromABigEndianScanner) {
  sim::Config config;
  config.order = sim::ByteOrder::kBig;
  auto& modes = config.device.capabilities.inputSources.at(0).colorModes;
  while (modes.size() < 7) {
    modes.push_back(modes.back());
    modes.back().colorModeType = 7 + uint32_t(modes.size());
  }
  const Bytes sent = sim_written(config.device.capabilities, true);
  ASSERT_NO_FATAL_FAILURE(StartAll(config));
  ScanCapabilities2 caps;
  ASSERT_TRUE(caps.inputSources().set_length(1));
  ASSERT_TRUE(caps.inputSources()[0].colorModes().set_length(1));
  EXPECT_EQ(scan2_.GetCapabilities(caps, env_), SCAN_SUCCESS);
  ASSERT_FALSE(env_.has_exception());
  ASSERT_EQ(caps.inputSources()[0].colorModes().length(), 7u);
  EXPECT_NE(caps.inputSources()[0].colorModes().first_chunk()->next, nullptr);
  EXPECT_EQ(caps.inputSources()[0].colorModes()[6].colorModeType(), 14u);
  EXPECT_EQ(written(caps, true), sent);
}

// An inout record takes the device's answer in place: here the offsets
// sequence shrinks from five junk entries to the three the device sends.
TEST_F(Stubs, AnInoutRecordIsReplacedByTheReply) {
  sim::Config config;
  config.device.column_offsets = {10, 11, 12, 13, 14, 15, 16, 17};
  config.device.channel_offsets = {0, 4, 8};
  config.device.offsets_per_reply = 3;
  ASSERT_NO_FATAL_FAILURE(StartAll(config));
  RealignmentData data;
  ASSERT_TRUE(data.offsets().set_length(5));
  for (uint32_t i = 0; i < 5; ++i) data.offsets()[i] = 0xAAAA;
  data.offset_read(3);
  EXPECT_EQ(scan2ex_.GetRealignmentData(data, env_), SCAN_SUCCESS);
  ASSERT_FALSE(env_.has_exception());
  ASSERT_EQ(data.offsets().length(), 3u);
  EXPECT_EQ(data.offsets()[0], 13);
  EXPECT_EQ(data.offsets()[2], 15);
  ASSERT_EQ(data.channel_offsets().length(), 3u);
  EXPECT_EQ(data.channel_offsets()[2], 8);
  EXPECT_EQ(data.offsets_size(), 8u);
  EXPECT_EQ(data.offset_read(), 3u);
}

TEST_F(Stubs, NarrowAndQueryInterface) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const size_t before = requests();
  // Already a Device: the same record, no message.
  Device again = Device::_narrow(device_, env_);
  EXPECT_EQ(again.record(), device_.record());
  EXPECT_EQ(requests(), before);
  // The device is not a Scan: "_is_a" says so.
  Scan not_scan = Scan::_narrow(root_, env_);
  EXPECT_TRUE(not_scan.is_null());
  EXPECT_FALSE(env_.has_exception());
  const sim::RecordedRequest asked = received(before);
  EXPECT_EQ(asked.operation, "_is_a");
  EXPECT_EQ(asked.arguments(), concat({ulong_octets(12), {'I', 'D', 'L', ':', 'S', 'c', 'a', 'n', ':', '1', '.', '0'}}));
  // A nil reference: a nil Device, with the failed "_is_a" in the environment.
  _VEK_Object nil;
  EXPECT_TRUE(Device::_narrow(nil, env_).is_null());
  EXPECT_EQ(pending_kind(env_), _Cindral_SystemException::kInvalidObjRef);
  // Copies and clones share the record.
  Device copy = device_;
  EXPECT_EQ(copy.record(), device_.record());
  _Cindral_ValueHolder cloned = device_.clone();
  ASSERT_NE(cloned.get(Device::_representation()), nullptr);
  EXPECT_EQ(static_cast<Device*>(cloned.get(Device::_representation()))->record(), device_.record());
  cloned.release_value();
  EXPECT_EQ(text(Scan2Ex::_repository_id()), "IDL:Scan2Ex:1.0");
}

TEST_F(Stubs, AnInterfaceTheDeviceDoesNotOfferComesBackNil) {
  sim::Config config;
  config.interfaces = sim::ScanOnly();
  ASSERT_NO_FATAL_FAILURE(Start(config));
  Scan2 scan2;
  device_.QueryInterface(_Cindral_String("IDL:Scan2:1.0"), scan2, env_);
  EXPECT_FALSE(env_.has_exception());
  EXPECT_TRUE(scan2.is_null());
  Scan scan;
  device_.QueryInterface(_Cindral_String("IDL:Scan:1.0"), scan, env_);
  EXPECT_FALSE(scan.is_null());
  // A proxy that was bound becomes nil when the answer is nil.
  device_.QueryInterface(_Cindral_String("IDL:Scan2Ex:1.0"), scan, env_);
  EXPECT_TRUE(scan.is_null());
}

TEST_F(Stubs, ANilProxySendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const size_t before = requests();
  Scan2 nil;
  ScanStatus status;
  EXPECT_EQ(nil.GetStatus(status, env_), SCAN_CALL_FAILED);
  EXPECT_EQ(pending_kind(env_), _Cindral_SystemException::kInvalidObjRef);
  EXPECT_EQ(_Cindral_SystemException::_narrow(env_.exception())->completed(),
            uint32_t(_Cindral_CompletionStatus::COMPLETED_MAYBE));
  nil.StartPage(1, env_);
  EXPECT_EQ(pending_kind(env_), _Cindral_SystemException::kInvalidObjRef);
  EXPECT_EQ(requests(), before);
}

TEST_F(Stubs, ANullOutPointerSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  const size_t before = requests();
  EXPECT_EQ(scan2_.Reserve(nullptr, 30, env_), SCAN_CALL_FAILED);
  EXPECT_EQ(pending_kind(env_), _Cindral_SystemException::kBadParameter);
  EXPECT_EQ(requests(), before) << "no reservation the caller could not learn of";
}

// Failures the scanner's replies cause: never a result that looks like an answer.
// Reply bodies worked out by hand (result first, then the inout and out
// values in parameter order), sent by a peer played by hand in either byte
// order. Every row first asks the Device for its interface; the peer answers
// with a reference to itself under the key "PEER-IF", which the row's own
// request must then name.
struct ReplyRow {
  const char* name;
  const char* rep_id;
  std::function<wire::Bytes(bool little)> body;
  std::function<void(Device&, _VEK_Environment&)> call;
};

// QueryInterface's body: no result, then the reference (from offset 24).
wire::Bytes InterfaceReference(bool little, const std::string& type_id, uint16_t port) {
  using namespace wire;
  Bytes ior = Cat({Ulong(little, uint32_t(type_id.size())), Chars(type_id)});
  while ((24 + ior.size()) % 4 != 0) ior.push_back(0);  // the profile count is aligned
  const Bytes body = LoopbackProfileBody(little, port, Chars("PEER-IF"));
  return Cat({ior, Ulong(little, 1), Ulong(little, 0),  // one profile, tag 0
              Ulong(little, uint32_t(body.size())), body});
}

// The big-endian golden row when asked for one.
const Bytes& Order(const Golden& golden, bool little) { return little ? golden.little : golden.big; }

std::vector<ReplyRow> ReplyRows() {
  using namespace wire;
  return {
      {"Scan2::SubmitJob: result, the device's ticket, a pad, jobId", "IDL:Scan2:1.0",
       [](bool little) {
         // The ticket starts at 28 and takes 79 octets: jobId is aligned to 108.
         return Cat({Ulong(little, 0), Order(usb_ticket2_octets(), little), {0}, Ulong(little, 41)});
       },
       [](Device& device, _VEK_Environment& env) {
         Scan2 scan2;
         device.QueryInterface(_Cindral_String("IDL:Scan2:1.0"), scan2, env);
         ScanSettings2 ticket = ip_ticket2();  // replaced whole, tone map and host too
         uint32_t job = 0;
         EXPECT_EQ(scan2.SubmitJob(ticket, &job, env), 0u);
         EXPECT_EQ(job, 41u);
         EXPECT_EQ(written(ticket), usb_ticket2_octets().little);
       }},
      {"Scan::GetBufferInfo: result, the device's ticket, three geometry values", "IDL:Scan:1.0",
       [](bool little) {
         // The ticket (352 octets from 28) ends aligned at 380.
         return Cat({Ulong(little, 3), Order(ip_ticket_octets(), little), Ulong(little, 2550), Ulong(little, 3300),
                     Ulong(little, 7650)});
       },
       [](Device& device, _VEK_Environment& env) {
         Scan scan;
         device.QueryInterface(_Cindral_String("IDL:Scan:1.0"), scan, env);
         ScanSettings ticket;
         fill_basics(ticket);
         uint32_t width = 0, height = 0, line = 0;
         EXPECT_EQ(scan.GetBufferInfo(ticket, &width, &height, &line, env), 3u);
         EXPECT_EQ(width, 2550u);
         EXPECT_EQ(height, 3300u);
         EXPECT_EQ(line, 7650u);
         EXPECT_EQ(written(ticket), ip_ticket_octets().little);
       }},
      {"Scan2::GetSpfFile: result, the file name, a pad, encryption", "IDL:Scan2:1.0",
       [](bool little) {
         return Cat({Ulong(little, 0),                      // 24: result
                     Ulong(little, 7), Chars("cal.spf"),    // 28: 7 characters, no NUL
                     {0},                                   // 39: pad to 40
                     Ulong(little, 1)});                    // 40: encryption
       },
       [](Device& device, _VEK_Environment& env) {
         Scan2 scan2;
         device.QueryInterface(_Cindral_String("IDL:Scan2:1.0"), scan2, env);
         _Cindral_String file("old name");
         uint32_t encryption = 9;
         EXPECT_EQ(scan2.GetSpfFile(file, &encryption, env), 0u);
         EXPECT_EQ(text(file), "cal.spf");
         EXPECT_EQ(encryption, 1u);
       }},
      {"Scan2::QueryTMAOrientation: result, a signed orientation", "IDL:Scan2:1.0",
       [](bool little) { return Cat({Ulong(little, 0), Ulong(little, 0xFFFFFFFE)}); },
       [](Device& device, _VEK_Environment& env) {
         Scan2 scan2;
         device.QueryInterface(_Cindral_String("IDL:Scan2:1.0"), scan2, env);
         int32_t orientation = 0;
         EXPECT_EQ(scan2.QueryTMAOrientation(7, &orientation, env), 0u);
         EXPECT_EQ(orientation, -2);
       }},
  };
}

TEST_F(Stubs, ReplyBodiesWrittenByHandInBothByteOrders) {
  ASSERT_NO_FATAL_FAILURE(Start());  // 127.0.0.1 is a host the bootstrap asked
  for (const ReplyRow& row : ReplyRows()) {
    for (bool little : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (little ? ", little-endian" : ", big-endian"));
      std::vector<HandWrittenPeer::Request> seen;  // read once the peer is gone
      {
        HandWrittenPeer peer{HandWrittenPeer::Serve([&](HandWrittenPeer& self) {
          const int fd = self.Accept();
          if (fd < 0) return;
          for (int step = 0; step < 2; ++step) {
            const std::vector<HandWrittenPeer::Request> got = self.ReadRequests(fd, 1);
            if (got.empty()) break;
            seen.push_back(got[0]);
            self.Send(fd, wire::Reply(little, got[0].id, 0,
                                      step == 0 ? InterfaceReference(little, row.rep_id, self.port())
                                                : row.body(little)));
          }
          self.Drain(fd);
        })};
        const std::string ior =
            sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", peer.port(), "peer", "Device"));
        _VEK_Environment env;
        Device device(_VEK_ORB::string_to_object(ior.c_str(), int32_t(ior.size()), &env));
        row.call(device, env);
        EXPECT_FALSE(env.has_exception());
      }
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_TRUE(seen[0].mentions(row.rep_id));
      EXPECT_TRUE(seen[1].mentions("PEER-IF")) << "the second request goes to the reference the reply carried";
    }
  }
}

TEST_F(Stubs, AQueryInterfaceReplyOfTheNilReferenceWrittenByHand) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    HandWrittenPeer peer{HandWrittenPeer::Script([little](uint32_t id) {
      // From 24: the empty type id (its count alone) and no profiles.
      return wire::Reply(little, id, 0, wire::Cat({wire::Ulong(little, 0), wire::Ulong(little, 0)}));
    })};
    const std::string ior = sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", peer.port(), "peer", "Device"));
    _VEK_Environment env;
    Device device(_VEK_ORB::string_to_object(ior.c_str(), int32_t(ior.size()), &env));
    Scan2 scan2 = scan2_;  // bound before: the reply makes it nil
    device.QueryInterface(_Cindral_String("IDL:Scan2:1.0"), scan2, env);
    EXPECT_FALSE(env.has_exception());
    EXPECT_TRUE(scan2.is_null());
  }
}

TEST_F(Stubs, FailedRepliesLeaveAnExceptionAndNoResult) {
  struct Row {
    const char* name;
    sim::fault::Action action;
    int32_t kind;
  };
  const Row rows[] = {
      {"user exception", sim::fault::UserException{"IDL:Scan/Busy:1.0", {}}, _Cindral_SystemException::kUnknown},
      {"system exception", sim::fault::SystemException{"IDL:CORBA/NoPermission:1.0", 0, 1},
       _Cindral_SystemException::kNoPermission},
      {"reply cut inside the capabilities", sim::fault::Cut{60}, _Cindral_SystemException::kMarshaling},
      {"reply cut in its header", sim::fault::Cut{6}, _Cindral_SystemException::kCommunicationFailure},
      {"model id of 2^31-16 characters", sim::fault::OversizedCount{4, 0x7FFFFFF0u},
       _Cindral_SystemException::kMarshaling},
      {"2^32-16 input sources", sim::fault::OversizedCount{28, 0xFFFFFFF0u}, _Cindral_SystemException::kMarshaling},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Config config;
    config.faults = {{"GetCapabilities", 1, row.action}};
    ASSERT_NO_FATAL_FAILURE(StartAll(config));
    ScanCapabilities2 caps;
    LargestAllocation::reset();
    EXPECT_EQ(scan2_.GetCapabilities(caps, env_), SCAN_CALL_FAILED);
    EXPECT_EQ(pending_kind(env_), row.kind);
    EXPECT_LT(LargestAllocation::largest(), size_t(4) << 20);
  }
}

// "_is_a" and the broker's type codes carry these: the interface's repository
// id, and an empty name rather than the interface's.
TEST(Proxies, ObjectReferenceTypesNameTheirInterface) {
  const struct {
    const _Cindral_TypeRef& (*type)();
    const _Cindral_String& (*id)();
    const char* expected;
  } rows[] = {
      {&Device::_type, &Device::_repository_id, "IDL:Device:1.0"},
      {&Scan::_type, &Scan::_repository_id, "IDL:Scan:1.0"},
      {&Scan2::_type, &Scan2::_repository_id, "IDL:Scan2:1.0"},
      {&Scan2Ex::_type, &Scan2Ex::_repository_id, "IDL:Scan2Ex:1.0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(text(row.id()), row.expected);
    const auto* objref = cindral_type_cast<_Cindral_IDL_ObjrefType>(row.type());
    ASSERT_NE(objref, nullptr);
    EXPECT_EQ(text(objref->id()), row.expected);
    EXPECT_EQ(text(objref->name()), "");
    EXPECT_EQ(objref->heap(), 0);
  }
  // Each interface's type tells it from the others.
  for (const auto& a : rows)
    for (const auto& b : rows)
      EXPECT_EQ(_Cindral_TypeRef::equal(a.type(), b.type()), &a == &b) << a.expected << " against " << b.expected;
}

// A client that acts out one ending of every call.
class ScriptedClient : public _Cindral_Transport_RPC_Client {
 public:
  explicit ScriptedClient(std::function<bool(_Cindral_CallInfo*)> ending) : ending_(std::move(ending)) {}
  bool invoke(_Cindral_Request::Body& request) override {
    request.set_written();
    return ending_(request.call_info());
  }
  _Cindral_Transport_ListeningPoint* listening_point() override { return nullptr; }

 private:
  std::function<bool(_Cindral_CallInfo*)> ending_;
};

// A Scan proxy whose calls end as `ending` says.
Scan scripted_scan(std::function<bool(_Cindral_CallInfo*)> ending) {
  _Cindral_ObjectRecord* record = new_fake_record("IDL:Scan:1.0");
  EXPECT_NE(record, nullptr);
  auto* client = new ScriptedClient(std::move(ending));
  record->set_bound_client(client);
  client->release();
  Scan scan{_Cindral_Object(record)};
  record->release();
  return scan;
}

TEST(StubFailures, ACallThatEndsWithoutAReplyOrAReasonIsACommunicationFailure) {
  Scan scan = scripted_scan([](_Cindral_CallInfo*) { return false; });
  _VEK_Environment env;
  ScanStatus status;
  EXPECT_EQ(scan.GetStatus(status, env), SCAN_CALL_FAILED);
  EXPECT_EQ(pending_kind(env), _Cindral_SystemException::kCommunicationFailure);
  EXPECT_EQ(scan._get_userReadyToScan(env), SCAN_CALL_FAILED) << "never an unset result";
}

TEST(StubFailures, AnExceptionThatIsNotASystemExceptionBecomesUnknown) {
  Scan scan = scripted_scan([](_Cindral_CallInfo* info) {
    ScanStatus user;  // any value the broker could not make a system exception of
    _Cindral_CallException::find_or_create(info)->set_exception(&user, CINDRAL_COPY);
    return true;
  });
  _VEK_Environment env;
  uint32_t reservation = 0;
  EXPECT_EQ(scan.Reserve(&reservation, 5, env), SCAN_CALL_FAILED);
  EXPECT_EQ(pending_kind(env), _Cindral_SystemException::kUnknown);
}

}  // namespace
