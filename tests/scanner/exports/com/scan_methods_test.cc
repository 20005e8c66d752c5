// IScanner's scan set-up through the exports against the simulated scanner:
// the MaskADF adjustment of the host's parameters, GetBufferInfo putting the
// user-ready state to start, a lock of another type refused, and the
// "General Status" line of a failed device call, which shows the values the
// call had before the status was mapped.
#include "device_fixture.h"

#include "scanlink/values.h"

#include <string>

namespace {

const std::string kDeviceData = std::string(kImagingClassKey) + "\\0000\\DeviceData";

class ScanMethodsTest : public ModuleDeviceTest {
 protected:
  // Closes the session and opens it again, so that the first open reads the
  // device settings anew.
  void Reopen() {
    CloseDevice();
    ASSERT_NE(OpenLocked(), 0u);
  }
  // A colour area at 75 dpi, in `mode` with `options`.
  static SCANNER_PARAMETERS Parameters(uint32_t mode, uint32_t options) {
    SCANNER_PARAMETERS p{};
    p.dwWidth = 150;
    p.dwLength = 120;
    p.dwScanMode = mode;
    p.dwScanOptions = options;
    p.byBitsPerChannel = 8;
    p.wXResolution = p.wYResolution = 75;
    p.wGreyChannel = T_GREY_NTSC;
    return p;
  }
};

// With MaskADF 1 both methods change the host's own record before the device
// sees it: infrared alone (and only alone) is switched off, S3L colour becomes
// colour. With MaskADF 0 the record is left as the host wrote it.
TEST_F(ScanMethodsTest, MaskADFTurnsInfraredOffAndS3LIntoColourInTheHostsRecord) {
  struct Row {
    uint32_t mode, options;
    uint32_t masked_mode, masked_options;
  };
  const Row rows[] = {
      {COLOR_S3L, IR, COLOR, 0},
      {COLOR_S3L, IR | PREVIEW, COLOR, IR | PREVIEW},
      {GREYSCALE, IR, GREYSCALE, 0},
      {COLOR, PREVIEW, COLOR, PREVIEW},
  };
  ASSERT_NO_FATAL_FAILURE(StartLogged(sim::DefaultDevice(), 0));
  for (const uint32_t mask : {0u, 1u}) {
    SetMachineDword(kDeviceData, "MaskADF", mask);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    for (const Row& row : rows) {
      for (const char* method : {"SetScannerParameters", "GetBufferInfo"}) {
        SCOPED_TRACE(testing::Message() << "MaskADF " << mask << ", " << method << ", mode " << row.mode
                                        << ", options " << row.options);
        SCANNER_PARAMETERS p = Parameters(row.mode, row.options);
        BUFFER_INFO info{};
        uint32_t error = 99;
        TakeLog();
        if (std::string(method) == "GetBufferInfo")
          scanner_->GetBufferInfo(handle_, &p, &info, &error);
        else
          EXPECT_EQ(scanner_->SetScannerParameters(handle_, &p, &error), S_OK);
        EXPECT_EQ(p.dwScanMode, mask == 1 ? row.masked_mode : row.mode);
        EXPECT_EQ(p.dwScanOptions, mask == 1 ? row.masked_options : row.options);
        const std::string log = TakeLog();
        EXPECT_EQ(log.find(std::string(method) + " 1 == m_wMaskADF ") != std::string::npos, mask == 1);
        const bool s3l = mask == 1 && row.mode == COLOR_S3L;
        EXPECT_EQ(log.find(std::string(method) + " T_COLOR_S3L was on; switched to color now 1") != std::string::npos,
                  s3l);
        const bool ir = mask == 1 && row.options == IR;
        EXPECT_EQ(log.find(std::string(method) + " IR is on; turn it off now 0") != std::string::npos, ir);
      }
    }
  }
}

// GetBufferInfo puts the user-ready state to start whatever it was: the
// session's for a USB scanner, the device's own for a network one, which is
// asked to change it only when it is not at start already.
TEST_F(ScanMethodsTest, GetBufferInfoForcesTheUserReadyStateToStart) {
  for (const uint32_t io : {kUsbIo, kNetworkIo}) {
    SCOPED_TRACE(io == kUsbIo ? "USB" : "network");
    ASSERT_NO_FATAL_FAILURE(StartDevice(sim::FullFeaturedDevice(), io));
    ASSERT_NE(OpenLocked(), 0u);
    IReserve* reserve = Get<IReserve>(IID_IReserve);
    ASSERT_NE(reserve, nullptr);
    uint32_t error = 99;
    ASSERT_EQ(reserve->SetUserReadyToScanState(handle_, T_URS_WAIT, &error), S_OK);
    for (int call = 0; call < 2; ++call) {
      SCANNER_PARAMETERS p = Parameters(COLOR, 0);
      BUFFER_INFO info{};
      EXPECT_EQ(scanner_->GetBufferInfo(handle_, &p, &info, &error), S_OK);
      EXPECT_EQ(error, TERR_NONE);
      URS_STATE state = T_URS_DEFAULT;
      EXPECT_EQ(reserve->GetUserReadyToScanState(handle_, &state, &error), S_OK);
      EXPECT_EQ(state, T_URS_START);
    }
    // The wait set above and the one start; the second call found it at start.
    EXPECT_EQ(Requests("_set_userReadyToScan"), io == kNetworkIo ? 2u : 0u);
    TearDown();
  }
}

// Within the process a lock is nested only with the type it was taken with;
// another type, or one that is no type at all, is refused with TERR 5 and
// leaves the held lock as it was.
TEST_F(ScanMethodsTest, ALockOfAnotherTypeIsRefusedWithTerr5) {
  struct Row {
    uint16_t held, asked;
  };
  ASSERT_NO_FATAL_FAILURE(StartDevice(sim::DefaultDevice(), kUsbIo));
  uint32_t error = 99;
  ASSERT_EQ(scanner_->OpenScannerSession(name_.data(), io_type_, &handle_, &error), S_OK);
  for (const Row& row : {Row{0, 1}, Row{1, 0}, Row{0, 2}, Row{1, 2}}) {
    SCOPED_TRACE(testing::Message() << "held " << row.held << ", asked " << row.asked);
    ASSERT_EQ(scanner_->LockScanner(handle_, row.held, 1000, &error), S_OK);
    EXPECT_EQ(scanner_->LockScanner(handle_, row.asked, 1000, &error), E_FAIL);
    EXPECT_EQ(error, TERR_SCANNER_LOCK_FAILED);
    uint8_t lamp = 0;
    EXPECT_EQ(scanner_->GetLampStatus(handle_, &lamp, &error), S_OK);  // still held
    EXPECT_EQ(scanner_->UnlockScanner(handle_, &error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    EXPECT_EQ(scanner_->UnlockScanner(handle_, &error), S_OK);
    EXPECT_EQ(error, TERR_SCANNER_NOT_LOCKED);  // the refused lock counted nothing
  }
}

// A failed device call logs its line with E_FAIL and TERR 12, and only then
// maps the status: a refusal of permission ends as FENNO_E_SCONF_FIREWALL.
TEST_F(ScanMethodsTest, TheGeneralStatusLineShowsTheValuesBeforeTheMapping) {
  sim::DeviceProfile device = sim::DefaultDevice();
  // Without a flatbed every capability query asks the device again.
  std::erase_if(device.capabilities.inputSources,
                [](const sim::InputSource2& s) { return s.inputSourceType == sim::kSourcePlaten; });
  ASSERT_NO_FATAL_FAILURE(StartLogged(device));
  const sim::fault::SystemException refused{"IDL:CORBA/NoPermission:1.0"};
  sim_->set_faults({{"GetCapabilities", 0, refused}});
  TakeLog();
  SCANNER_CAPABILITIES caps{};
  uint32_t error = 99;
  scanner_->GetScannerCapabilities(handle_, &caps, &error);
  EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
  std::string log = TakeLog();
  EXPECT_NE(log.find("GetScannerCababilities: General Status: hr 80004005, dwErrorCode 12"), std::string::npos) << log;

  // A lock whose connect is refused the same way.
  CloseDevice();
  sim_->set_faults({{"_is_a", 0, refused}});
  ASSERT_EQ(scanner_->OpenScannerSession(name_.data(), io_type_, &handle_, &error), S_OK);
  TakeLog();
  EXPECT_EQ(scanner_->LockScanner(handle_, 0, 1000, &error), HRESULT(FENNO_E_SCONF_FIREWALL));
  EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
  log = TakeLog();
  EXPECT_NE(log.find("LockScanner: General Status: hr 80004005, dwErrorCode 12"), std::string::npos) << log;
}

}  // namespace
