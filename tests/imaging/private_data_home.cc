// Every run of the imaging tests gets a data folder of its own, so the
// realignment log never lands in the user's real one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "temp_folder.h"

namespace {

class PrivateDataHome : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<test_support::TempFolder>("imaging-test");
    if (folder_->path().empty()) GTEST_FAIL() << "cannot make a data folder";
    setenv("XDG_DATA_HOME", folder_->path().c_str(), 1);
  }
  void TearDown() override { folder_.reset(); }

 private:
  std::unique_ptr<test_support::TempFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const kDataHome = ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

}  // namespace
