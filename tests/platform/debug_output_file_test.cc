// The debugger output's file: how it is opened, and a name that cannot be.
#include "platform/debug_output.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace {

using platform_test::mode_of;
using platform_test::read_file;
using platform_test::ScopedEnv;
using platform_test::TempDir;

// The open flags of this process's descriptor for `path`, or -1.
long OpenFlags(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) != path) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string field;
    while (info >> field)
      if (field == "flags:" && info >> field) return std::stol(field, nullptr, 8);
  }
  return -1;
}

class DebugOutputFile : public ::testing::Test {
 protected:
  void SetUp() override { platform::ReopenDebugOutput(); }
  void TearDown() override {
    output_.reset();
    platform::ReopenDebugOutput();
  }
  TempDir temp_;
  std::optional<ScopedEnv> output_;
};

TEST_F(DebugOutputFile, AppendsToAPrivateFileNoChildInherits) {
  const std::string path = temp_ / "debug.txt";
  ASSERT_TRUE(platform_test::write_file(path, "before\n"));
  std::filesystem::remove(path);
  output_.emplace("SCANLINK_DEBUG_OUTPUT", path);
  const mode_t old_mask = umask(0);  // whatever the mask, the file is its user's alone
  OutputDebugStringA("one\n");
  umask(old_mask);
  OutputDebugStringA("two\n");
  EXPECT_EQ(read_file(path), "one\ntwo\n");
  EXPECT_EQ(mode_of(path) & 0777, 0600u);
  const long flags = OpenFlags(path);
  ASSERT_NE(flags, -1);
  EXPECT_NE(flags & O_APPEND, 0) << "lines of several processes never overwrite each other";
  EXPECT_NE(flags & O_CLOEXEC, 0) << "a child process does not inherit the file";
}

TEST_F(DebugOutputFile, AFileThatCannotBeOpenedIsSaidOnceOnStandardError) {
  output_.emplace("SCANLINK_DEBUG_OUTPUT", temp_ / "missing/folder/debug.txt");
  testing::internal::CaptureStderr();
  OutputDebugStringA("lost\n");
  platform::ReopenDebugOutput();
  OutputDebugStringA("lost again\n");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("SCANLINK_DEBUG_OUTPUT=\"" + (temp_ / "missing/folder/debug.txt") + "\" is not used"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("SCANLINK_DEBUG_OUTPUT", said.find('\n')), std::string::npos) << "once per process and value";
}

// An open that blocks (a FIFO nobody reads yet) holds up only the thread
// that opens: the others still log, and hooks still come and go.
TEST_F(DebugOutputFile, AnOpenThatBlocksHoldsUpNoOtherThread) {
  const std::string path = temp_ / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  output_.emplace("SCANLINK_DEBUG_OUTPUT", path);
  std::thread opener([] { OutputDebugStringA("held\n"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the opener is inside open()
  std::string seen;
  auto others = std::async(std::launch::async, [&] {
    platform::SetDebugOutputHook([&](std::string_view text) { seen += text; });
    OutputDebugStringA("through the hook\n");
    platform::SetDebugOutputHook({});
  });
  const bool in_time = others.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A reader lets the opener go, in either case.
  const int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  opener.join();
  others.get();
  char got[16] = {};
  EXPECT_EQ(read(reader, got, sizeof got - 1), 5);
  close(reader);
  EXPECT_TRUE(in_time) << "another thread waited for the opener's open";
  EXPECT_EQ(seen, "through the hook\n");
  EXPECT_STREQ(got, "held\n");
}

}  // namespace
