// ICompression as a host calls it, against a simulated scanner that
// compresses 24-bit colour and 8-bit grey as JPEG at levels 1 to 5.
#include "device_fixture.h"
#include "sim/device_profile.h"

namespace {

using CompressionRow = MethodRow<ICompression>;

class CompressionMethodsTest : public ModuleDeviceTest {
 protected:
  void SetUp() override {
    ModuleDeviceTest::SetUp();
    compression_ = StartLoggedFor<ICompression>(sim::DefaultDevice(), IID_ICompression);
  }
  ICompression* compression_ = nullptr;
};

// Row order matters. The first row fetches the device's record, and only after that are options
// checked against it; the next test shows that without the fetch an out-of-range value is
// accepted.
TEST_F(CompressionMethodsTest, EachMethodAnswersAsTheDeviceCompresses) {
  ASSERT_NE(compression_, nullptr);
  // Filled by the first row's lambda through a reference, so it has to outlive the rows and is
  // meaningful only after Walk.
  COMPRESSION_CAPABILITIES caps;
  // Levels are tried on both sides of each limit: 1 and 5 pass, 0 and 6 are refused. The last row
  // uses 3, a valid level, so its refusal can only come from option number 2.
  const std::vector<CompressionRow> rows = {
      {"GetCompressionCapabilities",
       [&](ICompression* i, uint32_t h, uint32_t* e) { return i->GetCompressionCapabilities(h, &caps, e); },
       S_OK,
       0,
       {"zembrix::GetCompressionCapabilities"}},
      {"SetCompressionType JPEG",
       [](ICompression* i, uint32_t h, uint32_t* e) { return i->SetCompressionType(h, 4, e); },
       S_OK,
       0,
       {"SetCompressionType: Compression 4 ( 1 = none, 4 = JPEG", "CindralScan:SetCompressionType: entry :dwType 4"}},
      {"SetCompressionLongevity",
       [](ICompression* i, uint32_t h, uint32_t* e) { return i->SetCompressionLongevity(h, 9, e); },
       S_OK,
       0,
       {"zembrix::SetCompressionLongevity"}},
      {"SetCompressionOption JPEG level at the minimum",
       [](ICompression* i, uint32_t h, uint32_t* e) { return i->SetCompressionOption(h, 1, 1, e); },
       S_OK,
       0,
       {"SetCompressionOption: Model 0:  m_JPEGCompressionLevel 1"}},
      {"SetCompressionOption JPEG level at the maximum",
       [](ICompression* i, uint32_t h, uint32_t* e) { return i->SetCompressionOption(h, 1, 5, e); },
       S_OK,
       0,
       {"SetCompressionOption: Model 0:  m_JPEGCompressionLevel 5"}},
      {"SetCompressionOption JPEG level below the minimum",
       [](ICompression* i, uint32_t h, uint32_t* e) { return i->SetCompressionOption(h, 1, 0, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {},
       {"m_JPEGCompressionLevel"}},
      {"SetCompressionOption JPEG level above the maximum",
       [](ICompression* i, uint32_t h, uint32_t* e) { return i->SetCompressionOption(h, 1, 6, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {},
       {"m_JPEGCompressionLevel"}},
      {"SetCompressionOption an option the device does not declare",
       [](ICompression* i, uint32_t h, uint32_t* e) { return i->SetCompressionOption(h, 2, 3, e); },
       E_FAIL,
       TERR_INVALID_PARAMETER,
       {},
       {"m_JPEGCompressionLevel"}},
  };
  Walk(compression_, rows);

  // The types are bits with the same numbers SetCompressionType takes: 1 for none plus 4 for JPEG
  // makes 5.
  EXPECT_EQ(caps.dwTypesOfCompression, 5u);  // none and JPEG
  EXPECT_EQ(caps.dwDefaultCompressionType, 4u);
  EXPECT_EQ(caps.dwJPEGLevelMinimum, 1u);
  EXPECT_EQ(caps.dwJPEGLevelMaximum, 5u);
  EXPECT_EQ(caps.dwCompressionOptions, 1u);
  // Bit 4 is JPEG, so black and white scans are left with no compression.
  EXPECT_EQ(caps.dwExcludeBWCompressionTypes, 4u);

  // Runs the same rows again, after the capabilities were checked, so these calls cannot disturb
  // the values above.
  ExpectRefusedWithoutSessionOrLock(compression_, rows);
}

// Never calls GetCompressionCapabilities, which is what keeps the options undeclared. Value 0 for
// option 1 is refused in the test above but succeeds here.
TEST_F(CompressionMethodsTest, OptionsAreTakenUnheardWhileNoneAreDeclared) {
  ASSERT_NE(compression_, nullptr);
  // The session knows no options until the device's record was fetched.
  for (uint32_t option : {1u, 2u, 7u}) {
    SCOPED_TRACE(option);
    // Starts at a value no call should leave behind, so TERR_NONE proves that the method wrote the
    // code.
    uint32_t error = 99;
    EXPECT_EQ(compression_->SetCompressionOption(handle_, option, 0, &error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
  }
  // Read once after the loop, so it covers all three options: success is reported, but no JPEG
  // level is logged as set.
  EXPECT_EQ(TakeLog().find("m_JPEGCompressionLevel"), std::string::npos);
}

}  // namespace

namespace {

// Uses the base fixture directly, because CompressionMethodsTest would already have started a
// working device in its SetUp.
TEST_F(ModuleDeviceTest, AFailedCompressionRecordFetchIsMapped) {
  ICompression* compression = FailingDevice<ICompression>(sim::DefaultDevice(), IID_ICompression);
  ASSERT_NE(compression, nullptr);
  COMPRESSION_CAPABILITIES caps;
  // The log keeps the inner failure, 80004005 being E_FAIL, while the host receives E_FAIL with
  // the communication error code. The capabilities are not examined after the failure.
  Walk<ICompression>(
      compression,
      {{"GetCompressionCapabilities",
        [&](ICompression* i, uint32_t h, uint32_t* e) { return i->GetCompressionCapabilities(h, &caps, e); },
        E_FAIL,
        TERR_SCANNER_COMMUNICATION_FAILED,
        {"GetCompressionCapabilities: General Status: hr 80004005, dwErrorCode 12"}}});
}

}  // namespace
