// Every run of the imaging tests gets a data folder of its own, so the
// realignment log never lands in the user's real one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateDataHome : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "imaging-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) GTEST_FAIL() << "cannot make a data folder";
    folder_ = pattern;
    setenv("XDG_DATA_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};

[[maybe_unused]] ::testing::Environment* const kDataHome = ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

}  // namespace
