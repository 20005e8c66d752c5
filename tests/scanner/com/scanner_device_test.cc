// The scanner object with a device behind it: a network instance in the
// registry that names the simulated scanner on loopback. Locking connects a
// device client once, unlocking the last level drops it, and the capability
// summary lands in the session's own instance key only when the model changed.
#include "scanner_device_fixture.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST_F(ScannerDeviceTest, LockConnectsOnceAndTheLastUnlockDisconnects) {
  WriteMachine(LoopbackInstance("0000", "net-scanner", "ScanSim FB-ADF 1200"));
  Open(u"net-scanner", 5);
  const uint32_t handle = LastHandle();
  uint32_t error = 99;
  ASSERT_EQ(Lock(handle, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_TRUE(HasClient(handle));
  ASSERT_EQ(Lock(handle, &error), S_OK);  // nested: nothing more is connected
  EXPECT_EQ(sim_->bootstrap_requests().size(), 1u);

  SCANNER_CAPABILITIES caps{};
  EXPECT_EQ(scanner_->GetScannerCapabilities(handle, &caps, &error), S_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(caps.byModelNumber), 16), "ScanSim FB-ADF 1");
  EXPECT_EQ(caps.wMaximumXResolution, 1200);

  EXPECT_EQ(Unlock(handle, &error), S_OK);
  EXPECT_TRUE(HasClient(handle));
  EXPECT_EQ(Unlock(handle, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_FALSE(HasClient(handle));
  EXPECT_EQ(Unlock(handle, &error), S_OK);
  EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);
  // Locked again: a new client, a new bootstrap.
  ASSERT_EQ(Lock(handle, &error), S_OK);
  EXPECT_EQ(sim_->bootstrap_requests().size(), 2u);
  EXPECT_EQ(Unlock(handle, &error), S_OK);
}

TEST_F(ScannerDeviceTest, AFailedConnectLeavesTheScannerUnlocked) {
  WriteMachine(LoopbackInstance("0000", "net-scanner", "ScanSim FB-ADF 1200"));
  Open(u"net-scanner", 5);
  const uint32_t handle = LastHandle();
  sim_->stop();
  uint32_t error = 0;
  EXPECT_EQ(Lock(handle, &error), HRESULT(FENNO_E_SCONF_FIREWALL));  // the refused bootstrap
  EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
  EXPECT_FALSE(HasClient(handle));
  SessionRef session = SessionFromHandle(handle);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->lock.GetLockCount(), 0);
}

TEST_F(ScannerDeviceTest, SummaryIsWrittenWhenTheModelChanged) {
  WriteMachine(LoopbackInstance("0000", "net-scanner", "Old Model", "\"LoadSettingsOnce\"=dword:00000001\n"));
  Capabilities(OpenLocked(u"net-scanner"));
  struct Row {
    const char* name;
    uint32_t value;
  };
  const Row rows[] = {
      {"HWCompressionTypesSupported", 5}, {"HWCompressionTypeDefault", 4}, {"HWMaxPixelDepth", 16},
      {"HWLegalConfigSupported", 1},      {"ADFSupported", 1},             {"ADFDuplexSupported", 1},
      {"HasADFDuplexSwitch", 0},          {"HWExtendedLampSupported", 0},  {"TMASupported", 0},
      {"HasScanButton", 2},               {"LoadSettingsOnce", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kDeviceData, row.name), row.value);
  }
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kDeviceData, "ModelString"), "ScanSim FB-ADF 1");
}

// The stored model string is read as a model number, 16 characters at most:
// the same model number in another case (the full 16 characters included)
// leaves the summary alone; a longer text is not a model number, and is
// replaced by the summary as a changed model would be.
TEST_F(ScannerDeviceTest, SummaryIsLeftAloneForTheSameModel) {
  struct Row {
    const char* stored;
    bool rewritten;
  };
  for (const Row& row : {Row{"SCANSIM FB-ADF 1", false}, Row{"SCANSIM FB-ADF 1200", true}}) {
    SCOPED_TRACE(row.stored);
    WriteMachine(LoopbackInstance("0000", "net-scanner", row.stored));
    const uint32_t handle = OpenLocked(u"net-scanner");
    for (int call = 0; call < 2; ++call) Capabilities(handle);
    EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kDeviceData, "HWMaxPixelDepth"),
              row.rewritten ? std::optional<uint32_t>(16) : std::nullopt);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kDeviceData, "ModelString"),
              row.rewritten ? "ScanSim FB-ADF 1" : row.stored);
    CloseAll();
  }
}

TEST_F(ScannerDeviceTest, SummaryGoesToTheSessionsOwnInstance) {
  WriteMachine(LoopbackInstance("0000", "net-first", "Old") + LoopbackInstance("0001", "net-second", "Old"));
  const uint32_t first = OpenLocked(u"net-first");
  Open(u"net-second", 5);  // the scanner object looked up another instance since
  Capabilities(first);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kDeviceData, "ModelString"), "ScanSim FB-ADF 1");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, std::string(kImagingClassPath) + "\\0001\\DeviceData", "ModelString"),
            "Old");
}

TEST_F(ScannerDeviceTest, MaskADFDeclaresS3L) {
  WriteMachine(LoopbackInstance("0000", "net-scanner", "ScanSim FB-ADF 1200", "\"MaskADF\"=dword:00000001\n"));
  const SCANNER_CAPABILITIES caps = Capabilities(OpenLocked(u"net-scanner"));
  EXPECT_NE(caps.dwScanModesSupported & 0x8u, 0u);
}

TEST_F(ScannerDeviceTest, AGammaTableIsReadNoFurtherThanTheSizeTheHostGives) {
  WriteMachine(LoopbackInstance("0000", "net-scanner", "ScanSim FB-ADF 1200"));
  const uint32_t handle = OpenLocked(u"net-scanner");
  for (const uint32_t size : {0u, 16u, 256u, 300u}) {
    SCOPED_TRACE(size);
    // Tables of exactly `size` entries, on the heap, where a read past them shows.
    std::vector<std::unique_ptr<uint8_t[]>> tables;
    for (int colour = 0; colour < 3; ++colour) {
      tables.push_back(std::make_unique<uint8_t[]>(size));
      for (uint32_t i = 0; i < size; ++i) tables.back()[i] = static_cast<uint8_t>(255 - i);
    }
    uint32_t error = 99;
    ASSERT_EQ(scanner_->SetGammaTable(handle, size, tables[0].get(), tables[1].get(), tables[2].get(), &error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    uint8_t expected[256];
    for (uint32_t i = 0; i < 256; ++i) expected[i] = static_cast<uint8_t>(i < size ? 255 - i : i);
    SessionRef session = SessionFromHandle(handle);
    ASSERT_TRUE(session);
    DeviceClientSlot::Pin client = session->client.Use();
    ASSERT_TRUE(client);
    // The client's tone map, as the next ticket carries it: set, and as expected.
    ScanSettings2 ticket;
    ASSERT_EQ(client->ConvertJobTicket(ticket, SCANNER_PARAMETERS{}), CINDRAL_SUCCESS);
    ASSERT_EQ(ticket.gammaTable().length(), sizeof expected);
    EXPECT_EQ(std::memcmp(ticket.gammaTable().buffer(), expected, sizeof expected), 0);
  }
  uint32_t error = 0;
  EXPECT_EQ(Unlock(handle, &error), S_OK);
}

}  // namespace
