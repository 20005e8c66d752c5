// IXPA, IXPA2 and IXPA3 as a host calls them, against a simulated scanner
// with a transparency adapter for film and slides, and one without.
#include <cstring>

#include "device_fixture.h"
#include "sim/device_variants.h"

namespace {

constexpr uint32_t kModeColorS3L = 8, kOptionIr = 16;

class TransparencyMethodsTest : public ModuleDeviceTest {
 protected:
  IXPA3* Adapter(sim::DeviceProfile device, uint32_t mask_adf = 0) {
    return StartLoggedFor<IXPA3>(device, IID_IXPA3, mask_adf);
  }
};

using AdapterRow = MethodRow<IXPA3>;

}  // namespace

TEST_F(TransparencyMethodsTest, EachMethodAnswersAsTheAdapterIs) {
  IXPA3* xpa = Adapter(sim::FullFeaturedDevice());
  ASSERT_NE(xpa, nullptr);
  EXPECT_EQ(Get<IXPA>(IID_IXPA), static_cast<IXPA*>(xpa));  // one pointer for the three

  XPA_CAPABILITIES xpa_caps;
  XPA3_CAPABILITIES xpa3_caps;
  TEMPLATE_CAPABILITIES film, slide, beyond;
  MEDIA_CAPABILITIES positive, negative, unknown;
  std::memset(&beyond, 0x5A, sizeof beyond);
  std::memset(&unknown, 0x5A, sizeof unknown);
  uint8_t ready = 0, lamp = 0;
  uint16_t detected = 99;
  const std::vector<AdapterRow> rows = {
      {"GetXPACapabilities",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetXPACapabilities(h, &xpa_caps, e); },
       S_OK,
       0,
       {"zembrix::GetXPACapabilities", "GetXPACapabilities: called"},
       {"Forced"}},
      {"XPAIsReady",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->XPAIsReady(h, &ready, e); },
       S_OK,
       0,
       {"fenno::XPAIsReady", "XPAIsReady: called: Ready: 1"},
       {}},
      {"XPALampOn",
       [](IXPA3* i, uint32_t h, uint32_t* e) { return i->XPALampOn(h, e); },
       S_OK,
       0,
       {"fenno::XPALampOn", "XPALampOn: called"},
       {}},
      {"XPALampOff",
       [](IXPA3* i, uint32_t h, uint32_t* e) { return i->XPALampOff(h, e); },
       S_OK,
       0,
       {"fenno::XPALampOff", "XPALampOff: called"},
       {}},
      {"GetXPALampStatus",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetXPALampStatus(h, &lamp, e); },
       S_OK,
       0,
       {"GetXPALampStatus: called *pbLampOn = TRUE"},
       {}},
      {"GetXPA3Capabilities",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetXPA3Capabilities(h, &xpa3_caps, e); },
       S_OK,
       0,
       {},
       {}},
      {"GetTemplateCapabilities film",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetTemplateCapabilities(h, 0, &film, e); },
       S_OK,
       0,
       {"Template #: 0"},
       {}},
      {"GetTemplateCapabilities slide",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetTemplateCapabilities(h, 1, &slide, e); },
       S_OK,
       0,
       {"Template #: 1"},
       {}},
      // Template 2 is the host's to name, but the device keeps records for two.
      {"GetTemplateCapabilities 2",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetTemplateCapabilities(h, 2, &beyond, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {"GetTemplateCapabilities: General Status: hr 80004005, dwErrorCode 12",
        "GetTemplateCapabilities: Problem pdwErrorCode: 2"},
       {}},
      {"GetTemplateCapabilities 3",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetTemplateCapabilities(h, 3, &beyond, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {},
       {"General Status", "Template #"}},
      {"GetMediaCapabilities 1",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetMediaCapabilities(h, 1, &unknown, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {},
       {"Requested media", "General Status"}},
      {"GetMediaCapabilities positive",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetMediaCapabilities(h, 2, &positive, e); },
       S_OK,
       0,
       {"Requested media: POSITIVE"},
       {"Forced"}},
      {"GetMediaCapabilities negative",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetMediaCapabilities(h, 3, &negative, e); },
       S_OK,
       0,
       {"Requested media: NEGATIVE"},
       {}},
      {"TemplateDetect",
       [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->TemplateDetect(h, &detected, e); },
       S_OK,
       0,
       {"TemplateDetect: Calling GetTMAOrientation returned 1",
        "TemplateDetect:Detected Template #: 0 pdwErrorCode 0 "},
       {"recheck"}},
  };
  Walk(xpa, rows);

  EXPECT_EQ(xpa_caps.byHasXPA, 1);
  EXPECT_EQ(xpa_caps.dwScanModesSupported & kModeColorS3L, 0u);  // the adapter has no S3L mode
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(lamp, 1);
  EXPECT_EQ(xpa3_caps.byCanDetectTemplate, 1);
  EXPECT_EQ(xpa3_caps.wNumTemplates, 2);
  EXPECT_EQ(film.byDefaultMediaType, 3);
  EXPECT_EQ(film.wTemplateType, 2);
  EXPECT_EQ(slide.byDefaultMediaType, 2);
  EXPECT_EQ(slide.wTemplateType, 1);
  const TEMPLATE_CAPABILITIES no_template{};
  EXPECT_EQ(std::memcmp(&beyond, &no_template, sizeof beyond), 0);
  const MEDIA_CAPABILITIES no_media{};
  EXPECT_EQ(std::memcmp(&unknown, &no_media, sizeof unknown), 0);
  // Positive is the slide's record (colour with infrared), negative the film's.
  EXPECT_EQ(positive.dwScanOptionsSupported & kOptionIr, kOptionIr);
  EXPECT_EQ(negative.dwScanOptionsSupported & kOptionIr, 0u);
  EXPECT_EQ(negative.byGreyBitsPerChannel[0], 8);
  EXPECT_EQ(detected, 0);

  ExpectRefusedWithoutSessionOrLock(xpa, rows);
}

TEST_F(TransparencyMethodsTest, TemplateDetectNamesWhatIsOnTheGlass) {
  IXPA3* xpa = Adapter(sim::FullFeaturedDevice());
  ASSERT_NE(xpa, nullptr);
  struct Row {
    int32_t orientation;
    HRESULT result;
    uint32_t terr;
    uint16_t template_number;  // left as it was unless a holder was found
  };
  const Row rows[] = {
      {sim::kTmaFilm, S_OK, TERR_NONE, 0},
      {sim::kTmaSlide, S_OK, TERR_NONE, 1},
      {sim::kTmaBackingOn, E_FAIL, TERR_BACKING_NOT_REMOVED, 77},
      {sim::kTmaBadHolder, E_FAIL, TERR_TEMPLATE, 77},
      {sim::kTmaUnplugged, E_FAIL, TERR_UNPLUGGED, 77},
      {0, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, 77},
      {3, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, 77},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.orientation);
    sim_->change_device([&](sim::DeviceProfile& d) { d.tma_orientation = row.orientation; });
    uint16_t detected = 77;
    uint32_t error = 99;
    EXPECT_EQ(xpa->TemplateDetect(handle_, &detected, &error), row.result);
    EXPECT_EQ(error, row.terr);
    EXPECT_EQ(detected, row.template_number);
    const std::string log = TakeLog();
    EXPECT_NE(log.find("TemplateDetect: Calling GetTMAOrientation returned " + std::to_string(row.orientation)),
              std::string::npos);
    EXPECT_NE(log.find("TemplateDetect:Detected Template #: " + std::to_string(row.template_number) + " pdwErrorCode " +
                       std::to_string(row.terr) + " "),
              std::string::npos);
  }
}

TEST_F(TransparencyMethodsTest, TemplateDetectWithoutAnAdapterIsNotImplemented) {
  IXPA3* xpa = Adapter(sim::DefaultDevice());
  ASSERT_NE(xpa, nullptr);
  uint16_t detected = 77;
  uint32_t error = 0;
  EXPECT_EQ(xpa->TemplateDetect(handle_, &detected, &error), E_NOTIMPL);
  EXPECT_EQ(error, TERR_NOT_IMPLEMENTED);
  EXPECT_EQ(detected, 77);
  const std::string log = TakeLog();
  EXPECT_NE(log.find("TemplateDetect: pSessionState->XPA3Caps.byCanDetectTemplate false; recheck: 0"),
            std::string::npos);
  EXPECT_NE(log.find("TemplateDetect: Device does not support HOD : byCanDetectTemplate false: 0"), std::string::npos);
  EXPECT_EQ(Requests("QueryTMAOrientation"), 0u);
}

TEST_F(TransparencyMethodsTest, AFailedOrientationQueryIsMapped) {
  IXPA3* xpa = Adapter(sim::FullFeaturedDevice());
  ASSERT_NE(xpa, nullptr);
  sim_->set_faults({{"QueryTMAOrientation", 0, sim::fault::SystemException{"IDL:CORBA/CommunicationFailure:1.0"}}});
  uint16_t detected = 77;
  uint32_t error = 0;
  EXPECT_EQ(xpa->TemplateDetect(handle_, &detected, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(detected, 77);
  const std::string log = TakeLog();
  EXPECT_NE(log.find("TemplateDetect: General Status (2): hr 80004005, dwErrorCode 12"), std::string::npos);
  EXPECT_NE(log.find("TemplateDetect: Problem pdwErrorCode: 12"), std::string::npos);
}

TEST_F(TransparencyMethodsTest, MaskADFDeclaresInfraredAndS3L) {
  IXPA3* xpa = Adapter(sim::FullFeaturedDevice(), 1);
  ASSERT_NE(xpa, nullptr);
  XPA_CAPABILITIES caps;
  uint32_t error = 0;
  ASSERT_EQ(xpa->GetXPACapabilities(handle_, &caps, &error), S_OK);
  EXPECT_EQ(caps.dwScanModesSupported & kModeColorS3L, kModeColorS3L);
  EXPECT_EQ(caps.dwScanOptionsSupported & kOptionIr, kOptionIr);
  std::string log = TakeLog();
  EXPECT_NE(log.find("GetXPACapabilities: Forced device to declare itself HW IR & S3L"), std::string::npos);
  EXPECT_NE(log.find("GetScannerCapabilities: Forced device to declare itself HW SL3"), std::string::npos);

  // The film's record declares no infrared of its own.
  MEDIA_CAPABILITIES negative;
  ASSERT_EQ(xpa->GetMediaCapabilities(handle_, 3, &negative, &error), S_OK);
  EXPECT_EQ(negative.dwScanOptionsSupported & kOptionIr, kOptionIr);
  log = TakeLog();
  EXPECT_NE(log.find("GetMediaCapabilities: from device dwScanOptionsSupported 3"), std::string::npos) << log;
  EXPECT_NE(log.find("GetMediaCapabilities: Forced device to declare itself HW IR: dwScanOptionsSupported 19"),
            std::string::npos);
}

TEST_F(TransparencyMethodsTest, FailedAdapterRecordFetchesAreMapped) {
  IXPA3* xpa = FailingDevice<IXPA3>(sim::FullFeaturedDevice(), IID_IXPA3);
  ASSERT_NE(xpa, nullptr);
  XPA_CAPABILITIES xpa_caps;
  XPA3_CAPABILITIES xpa3_caps;
  TEMPLATE_CAPABILITIES film;
  MEDIA_CAPABILITIES positive;
  uint16_t detected = 77;
  const uint32_t lost = TERR_SCANNER_COMMUNICATION_FAILED;
  Walk(xpa,
       std::vector<AdapterRow>{
           {"GetXPACapabilities",
            [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetXPACapabilities(h, &xpa_caps, e); },
            E_FAIL,
            lost,
            {"GetXPACapabilities: General Status: hr 80004005, dwErrorCode 12",
             "GetXPACapabilities: Problem pdwErrorCode: 12"},
            {"GetXPACapabilities: called"}},
           {"GetXPA3Capabilities",
            [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetXPA3Capabilities(h, &xpa3_caps, e); },
            E_FAIL,
            lost,
            {"GetXPA3Capabilities: General Status: hr 80004005, dwErrorCode 12",
             "GetXPA3Capabilities: Problem pdwErrorCode: 12"}},
           {"GetTemplateCapabilities",
            [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetTemplateCapabilities(h, 0, &film, e); },
            E_FAIL,
            lost,
            {"GetTemplateCapabilities: General Status: hr 80004005, dwErrorCode 12",
             "GetTemplateCapabilities: Problem pdwErrorCode: 12"},
            {"Template #"}},
           {"GetMediaCapabilities",
            [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->GetMediaCapabilities(h, 2, &positive, e); },
            E_FAIL,
            lost,
            {"Requested media: POSITIVE", "GetMediaCapabilities: General Status: hr 80004005, dwErrorCode 12",
             "GetMediaCapabilities: Problem pdwErrorCode: 12"}},
           // The session has no adapter record yet, so the device is asked again.
           {"TemplateDetect",
            [&](IXPA3* i, uint32_t h, uint32_t* e) { return i->TemplateDetect(h, &detected, e); },
            E_FAIL,
            lost,
            {"TemplateDetect: General Status: hr 80004005, dwErrorCode 12", "TemplateDetect: Problem pdwErrorCode: 12"},
            {"Calling GetTMAOrientation"}},
       });
  EXPECT_EQ(Requests("QueryTMAOrientation"), 0u);
}
