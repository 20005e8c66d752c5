// IADF, IADF2 and IADF3 as a host calls them, against a simulated scanner
// with a duplex document feeder.
#include <cstring>

#include "device_fixture.h"
#include "sim/device_profile.h"

namespace {

// The tests on this fixture start with the default simulated device running, logging on and a
// session handle in handle_. They change the device afterwards through sim_ and read what a call
// logged with TakeLog, so each test checks both the answer to the host and its trace. Walk drives
// a table of calls through the interface, and the same table then serves for the refusals without
// a session or a lock.
class FeederMethodsTest : public ModuleDeviceTest {
 protected:
  void SetUp() override {
    ModuleDeviceTest::SetUp();
    StartLogged(sim::DefaultDevice());
  }
};

using FeederRow = MethodRow<IADF3>;

// Each row holds a name, the call, the expected HRESULT and TERR, texts the log must contain and
// texts it must not contain. The calls write into locals captured by reference, which is how the
// checks after the walk see what came back.
TEST_F(FeederMethodsTest, EachMethodAnswersAsTheFeederIs) {
  ASSERT_FALSE(HasFatalFailure());
  IADF3* adf = Get<IADF3>(IID_IADF3);
  ASSERT_NE(adf, nullptr);
  EXPECT_EQ(Get<IADF>(IID_IADF), static_cast<IADF*>(adf));  // one pointer for the three

  ADF_CAPABILITIES caps1;
  ADF2_CAPABILITIES caps2;
  ADF3_CAPABILITIES caps3;
  // The start values differ from every expected written result, so a call that leaves its output
  // alone shows: length must go from 77 to 0 and ready from 0x5A to 1, while toggle must stay
  // 0x5A.
  uint32_t length = 77;
  uint8_t ready = 0x5A, toggle = 0x5A;
  // The three SetADFOptions rows cover the bits 1 (duplex) and 4 (multipage flow). With 0 neither
  // is set and the call fails, though TERR stays 0. With 4 it succeeds without touching the duplex
  // setting, which the forbidden log texts prove. With 5, which is 4 + 1, the duplex setting is
  // passed on as 1.
  const std::vector<FeederRow> rows = {
      {"GetADFCapabilities",
       [&](IADF3* i, uint32_t h, uint32_t* e) { return i->GetADFCapabilities(h, &caps1, e); },
       S_OK,
       0,
       {"zembrix::GetADFCapabilities", "<< ADF CAPABILITIES >>>"},
       {}},
      {"GetADF2Capabilities",
       [&](IADF3* i, uint32_t h, uint32_t* e) { return i->GetADF2Capabilities(h, &caps2, e); },
       S_OK,
       0,
       {"zembrix::GetADF2Capabilities"},
       {}},
      {"GetADF3Capabilities",
       [&](IADF3* i, uint32_t h, uint32_t* e) { return i->GetADF3Capabilities(h, &caps3, e); },
       S_OK,
       0,
       {"fenno::GetADF3Capabilities"},
       {}},
      {"ADFPaperFeed",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->ADFPaperFeed(h, e); },
       S_OK,
       0,
       {"ADFPaperFeed : Model 0:  DelayedFeedPaperSet s1"},
       {}},
      {"ADF2PaperFeed",
       [&](IADF3* i, uint32_t h, uint32_t* e) { return i->ADF2PaperFeed(h, &length, e); },
       S_OK,
       0,
       {"ADF2PaperFeed : Model 0:  DelayedFeedPaperSet s1", "ADF2PaperFeed: Length set to 0"},
       {}},
      {"ADFEjectMedia",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->ADFEjectMedia(h, e); },
       S_OK,
       0,
       {"fenno::ADFEjectMedia", "ADFEjectMedia : Model 0:  DelayedEjectPaperSet s1"},
       {}},
      {"ADFStartJob",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->ADFStartJob(h, e); },
       S_OK,
       0,
       {"fenno::ADFStartJob"},
       {}},
      {"ADFEndJob",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->ADFEndJob(h, e); },
       S_OK,
       0,
       {"fenno::ADFEndJob"},
       {}},
      {"SetADFOptions neither duplex nor multipage flow",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->SetADFOptions(h, 0, e); },
       E_FAIL,
       0,
       {"SetADFOptions: Model 0:  dwADFOptionsSelected =  0 T_ADF_DUPLEX = 1 T_ADF_MULTIPAGE_FLOW 4"},
       {"CindralScan:SetDuplex"}},
      {"SetADFOptions multipage flow",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->SetADFOptions(h, 4, e); },
       S_OK,
       0,
       {},
       {"CindralScan:SetDuplex", "T_ADF_DUPLEX \n"}},
      {"SetADFOptions duplex and multipage flow",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->SetADFOptions(h, 5, e); },
       S_OK,
       0,
       {"CindralScan:SetDuplex: entry :dwValue 1", "SetADFOptions: Model 0: T_ADF_DUPLEX "},
       {}},
      {"ADFIsReady with paper",
       [&](IADF3* i, uint32_t h, uint32_t* e) { return i->ADFIsReady(h, &ready, e); },
       S_OK,
       0,
       {"ADFIsReady : PaperLoaded 1"},
       {}},
      {"GetHWDuplexToggleState",
       [&](IADF3* i, uint32_t h, uint32_t* e) { return i->GetHWDuplexToggleState(h, &toggle, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {"fenno::GetHWDuplexToggleState", "HWDuplexToggleState: We don't have a hardware toggle"},
       {}},
      {"SetHWDuplexToggleState",
       [](IADF3* i, uint32_t h, uint32_t* e) { return i->SetHWDuplexToggleState(h, 1, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {"HWDuplexToggleState: We don't have a hardware toggle"},
       {}},
  };
  // This run fills the records and outputs compared below, so it has to come before them.
  Walk(adf, rows);

  // What the records say of a duplex feeder of legal length at 300 units.
  EXPECT_EQ(caps1.byHasADF, 1);
  // Legal paper is 14 inches long, and 14 * 300 gives 4200.
  EXPECT_EQ(caps1.dwMaximumHeight, 4200u);
  EXPECT_EQ(caps2.byHasADF, 1);
  // Letter and legal paper are 8.5 inches wide, and 8.5 * 300 gives 2550.
  EXPECT_EQ(caps2.dwDuplexMaximumWidth, 2550u);
  // 0x15 is 0x10 + 4 + 1, so it includes both option bits that the SetADFOptions rows select. The
  // third record must report the same set as the second.
  EXPECT_EQ(caps2.dwADFOptionsSupported, 0x15u);
  EXPECT_EQ(caps3.dwADFOptionsSupported, 0x15u);
  EXPECT_EQ(caps3.byADFCanDetectEndOfPage, 1);
  // The feed succeeds but reports no length: 77 is overwritten with 0, in agreement with the
  // "Length set to 0" text in its row.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(toggle, 0x5A);  // neither read nor set

  // Kept last because it takes the same rows, whose calls write to the same locals; run earlier,
  // it could overwrite the values checked above.
  ExpectRefusedWithoutSessionOrLock(adf, rows);
}

// An empty feeder is told through two channels: the HRESULT stays S_OK, while ready is 0 and the
// TERR is TERR_ADF_EMPTY. A host that looks only at the HRESULT cannot tell it from a loaded one.
TEST_F(FeederMethodsTest, AnEmptyFeederIsANormalAnswer) {
  ASSERT_FALSE(HasFatalFailure());
  IADF3* adf = Get<IADF3>(IID_IADF3);
  // The paper is taken out after the fixture has started the device, so the answer has to reflect
  // the feeder's present state and not the one at start.
  sim_->change_device([](sim::DeviceProfile& d) { d.adf_state = sim::kAdfNotLoaded; });
  uint8_t ready = 0x5A;
  uint32_t error = 99;
  EXPECT_EQ(adf->ADFIsReady(handle_, &ready, &error), S_OK);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(error, TERR_ADF_EMPTY);
  EXPECT_NE(TakeLog().find("ADFIsReady : PaperLoaded 0"), std::string::npos);
}

// The fault makes the device's GetStatus raise a CORBA communication failure. The host must see no
// exception, only E_FAIL with the matching TERR; the log shows the same pair as hr 80004005 and
// code 12.
TEST_F(FeederMethodsTest, AFailedSensorQueryIsMapped) {
  ASSERT_FALSE(HasFatalFailure());
  IADF3* adf = Get<IADF3>(IID_IADF3);
  sim_->set_faults({{"GetStatus", 0, sim::fault::SystemException{"IDL:CORBA/CommunicationFailure:1.0"}}});
  uint8_t ready = 0x5A;
  uint32_t error = 0;
  EXPECT_EQ(adf->ADFIsReady(handle_, &ready, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(ready, 0);  // cleared before anything else
  EXPECT_NE(TakeLog().find("ADFIsReady: General Status: hr 80004005, dwErrorCode 12"), std::string::npos);
}

// Two orders are fixed here. With a good handle a null output gives E_POINTER, and with a bad
// handle the output record is already zeroed when the call fails.
TEST_F(FeederMethodsTest, NullOutputsAreRefusedAndTheRecordIsClearedFirst) {
  ASSERT_FALSE(HasFatalFailure());
  IADF3* adf = Get<IADF3>(IID_IADF3);
  uint32_t error = 0;
  EXPECT_EQ(adf->GetADFCapabilities(handle_, nullptr, &error), E_POINTER);
  EXPECT_EQ(adf->ADF2PaperFeed(handle_, nullptr, &error), E_POINTER);
  EXPECT_EQ(adf->ADFIsReady(handle_, nullptr, &error), E_POINTER);
  ADF3_CAPABILITIES caps;
  // Filling the record with 0x5A makes any byte left unwritten visible. Handle 0 names no session,
  // so the zeros can't come from a device answer.
  std::memset(&caps, 0x5A, sizeof caps);
  EXPECT_EQ(adf->GetADF3Capabilities(0, &caps, &error), E_FAIL);
  const ADF3_CAPABILITIES zero{};
  // Comparing whole records covers fields added to ADF3_CAPABILITIES later without a change here.
  EXPECT_EQ(std::memcmp(&caps, &zero, sizeof caps), 0);
}

}  // namespace

namespace {

// Built on ModuleDeviceTest directly, since FeederMethodsTest would already have started a healthy
// device in SetUp. The three fetches map to the same HRESULT and TERR and differ only in their log
// line. The second and third lines spell the name "GetAdf2" and "GetAdf3", unlike the methods, and
// the expected texts must keep that spelling.
TEST_F(ModuleDeviceTest, FailedFeederRecordFetchesAreMapped) {
  IADF3* adf = FailingDevice<IADF3>(sim::DefaultDevice(), IID_IADF3);
  ASSERT_NE(adf, nullptr);
  ADF_CAPABILITIES caps1;
  ADF2_CAPABILITIES caps2;
  ADF3_CAPABILITIES caps3;
  Walk<IADF3>(adf, {
                       {"GetADFCapabilities",
                        [&](IADF3* i, uint32_t h, uint32_t* e) { return i->GetADFCapabilities(h, &caps1, e); },
                        E_FAIL,
                        TERR_SCANNER_COMMUNICATION_FAILED,
                        {"GetADFCapabilities: General Status: hr 80004005, dwErrorCode 12"}},
                       {"GetADF2Capabilities",
                        [&](IADF3* i, uint32_t h, uint32_t* e) { return i->GetADF2Capabilities(h, &caps2, e); },
                        E_FAIL,
                        TERR_SCANNER_COMMUNICATION_FAILED,
                        {"GetAdf2Capabilities: General Status: hr 80004005, dwErrorCode 12"}},
                       {"GetADF3Capabilities",
                        [&](IADF3* i, uint32_t h, uint32_t* e) { return i->GetADF3Capabilities(h, &caps3, e); },
                        E_FAIL,
                        TERR_SCANNER_COMMUNICATION_FAILED,
                        {"GetAdf3Capabilities: General Status: hr 80004005, dwErrorCode 12"}},
                   });
}

}  // namespace
