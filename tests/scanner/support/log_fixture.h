// A fixture for the logging tests: registry values, settings made from them,
// the debugger output captured entry by entry, fixed clocks, and a shared
// section of this process's own so no other test's entries change banners.
#pragma once
#include "log.h"
#include "log_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The clocks every logging test sees: the tick count and the local time
// (3/9/2024 7:05:03.042).
void SetTestTicks(uint32_t ticks);

// The shared section the banner of this test process uses.
std::string TestSectionName();

// The banner an entry of this process on thread `tid` carries; after an entry
// of another process on the same thread when `only_process_changed`.
std::string Banner(uint32_t tid, bool only_process_changed = false);

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the registry values, makes the settings (one counted reference)
  // and starts capturing the debugger output. The next entry of this thread
  // carries no banner.
  void StartLogging(uint32_t level, uint32_t destination = 2, const std::string& file = "");
  // Drops the counted reference StartLogging took.
  void StopLogging();

  // The entries written since the last call, joined.
  std::string TakeOutput();
  std::vector<std::string> TakeEntries();

  std::shared_ptr<CLogSettings> settings_;

 private:
  std::mutex captured_lock_;
  std::vector<std::string> captured_;
};
