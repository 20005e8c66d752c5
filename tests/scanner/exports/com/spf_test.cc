// ISPF through the exports against the simulated scanner: the profile's size
// and encryption, its text copied into no more than the host's buffer, and
// a log that never holds the text.
#include "device_fixture.h"
#include "log_registry.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The simulated full-featured device's profile, encrypted.
const std::string kProfile = sim::FullFeaturedDevice().spf_file;

// Each test starts a simulated device with or without a profile, then asks ISPF for the size and
// the data over a locked session. The expected values come from kProfile, the same text the
// full-featured device is given.
class SPFTest : public ModuleDeviceTest {
 protected:
  // A failed assertion leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well. The device must be running before the session is opened on it.
  void Start(const sim::DeviceProfile& device) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(device));
    handle_ = OpenLocked();
    spf_ = Get<ISPF>(IID_ISPF);
    ASSERT_NE(spf_, nullptr);
  }
  ISPF* spf_ = nullptr;
};

TEST_F(SPFTest, CapabilitiesOfADeviceWithAProfile) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::FullFeaturedDevice()));
  SPF_CAPABILITIES caps;
  // Filling the record first makes the zero in the last reserved element proof that the method
  // cleared it.
  std::memset(&caps, 0xAB, sizeof caps);
  uint32_t error = 99;
  ASSERT_EQ(spf_->GetSPFCapabilities(handle_, &caps, &error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  EXPECT_EQ(caps.dwSPFsize, kProfile.size());
  EXPECT_EQ(caps.byEncrypted, 1);
  EXPECT_EQ(caps.dwReserved[9], 0u);
}

TEST_F(SPFTest, ADeviceWithoutAProfileRefusesBoth) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::DefaultDevice()));
  SPF_CAPABILITIES caps;
  std::memset(&caps, 0xAB, sizeof caps);
  uint32_t error = 99;
  EXPECT_EQ(spf_->GetSPFCapabilities(handle_, &caps, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SPF_NOT_SUPPORTED);
  // The size is zeroed although the call fails, so a host that ignores the result does not read a
  // stale length.
  EXPECT_EQ(caps.dwSPFsize, 0u);
  uint8_t data[16] = {};
  EXPECT_EQ(spf_->GetSPFData(handle_, sizeof data, data, &error), E_FAIL);
  EXPECT_EQ(error, TERR_SPF_NOT_SUPPORTED);
}

TEST_F(SPFTest, DataTakesAtMostTheCallersSize) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::FullFeaturedDevice()));
  // The explicit length takes in the terminating null, which counts as part of the data when there
  // is room for it.
  const std::string with_nul(kProfile.c_str(), kProfile.size() + 1);
  const struct {
    uint32_t size;
    HRESULT result;
    uint32_t error;
    std::string copied;
  } rows[] = {
      {static_cast<uint32_t>(kProfile.size() + 1), S_OK, TERR_NONE, with_nul},
      {static_cast<uint32_t>(kProfile.size() + 9), S_OK, TERR_NONE, with_nul},
      {5, S_OK, TERR_NONE, kProfile.substr(0, 5)},
      {1, S_OK, TERR_NONE, kProfile.substr(0, 1)},
      {0, E_FAIL, TERR_SPF_NOT_SUPPORTED, ""},
  };
  // A size of 5 copies five characters and no terminator. A size nine above the profile's length
  // copies the text and its null, and leaves the remaining eight bytes alone. A size of 0 is an
  // error, not an empty copy.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    // The 16 extra bytes catch writes past the stated size: for size 5, bytes 5 to 20 must keep
    // 0xAB.
    std::vector<uint8_t> buffer(row.size + 16, 0xAB);
    uint32_t error = 99;
    EXPECT_EQ(spf_->GetSPFData(handle_, row.size, buffer.data(), &error), row.result);
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(row.copied.size())),
              row.copied);
    for (size_t i = row.copied.size(); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xAB) << "byte " << i;
  }
}

TEST_F(SPFTest, TheLogHasTheLengthNotTheText) {
  const std::string log = TestFolder() + "/spf.log";
  // Logging is set up before the device starts, so the calls below are recorded.
  WriteLogSettings(0xFFFFFFFFu, 1, log);
  ASSERT_NO_FATAL_FAILURE(Start(sim::FullFeaturedDevice()));
  std::vector<uint8_t> buffer(kProfile.size() + 1);
  uint32_t error = 99;
  SPF_CAPABILITIES caps{};
  EXPECT_EQ(spf_->GetSPFCapabilities(handle_, &caps, &error), S_OK);
  EXPECT_EQ(spf_->GetSPFData(handle_, static_cast<uint32_t>(buffer.size()), buffer.data(), &error), S_OK);
  // Ends the session before the log is read. GoogleTest calls TearDown again after the body, so it
  // must bear a second call.
  TearDown();
  DeleteLogKey();
  const std::string text = ReadFileText(log);
  EXPECT_NE(text.find("GetSPFData:  SPF: length " + std::to_string(kProfile.size()) + " encrypted 1 \n"),
            std::string::npos)
      << text;
  // This figure includes the terminating null: a profile of 100 characters gives length 100 in the
  // line above and 101 here.
  EXPECT_NE(text.find("GetSPFData exit:  SPF file Size " + std::to_string(buffer.size()) + "\n"), std::string::npos);
  EXPECT_EQ(text.find("curve="), std::string::npos) << text;
}

}  // namespace
