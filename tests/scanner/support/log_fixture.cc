/*
 * Puts each logging test on fixed clocks, a captured debugger output and a shared section named
 * after the process id. Settings are made from registry values, and the last writer stored in the
 * section is set to the current process and thread. Entries then gather under a mutex until a test
 * takes them. Teardown drops the settings before it removes the hooks and the registry key.
 */
#include "log_fixture.h"

#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/shared_section.h"
#include "scanlink/interfaces.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<uint32_t> test_ticks{0};

DWORD TestTicks() { return test_ticks.load(); }

// The third field of SYSTEMTIME is the day of the week: 6 is Saturday, and 9 is the day of the
// month.
void TestLocalTime(SYSTEMTIME* time) { *time = SYSTEMTIME{2024, 3, 6, 9, 7, 5, 3, 42}; }

// A section of this process alone, removed when the process ends.
struct PrivateSection {
  std::string name = "FennoLog-test-" + std::to_string(getpid());
  PrivateSection() { UseLogSectionForTesting(name); }
  // The name must match the one the section was created under: user 1000 and process 4711 give
  // /scanlink-1000-FennoLog-test-4711.
  ~PrivateSection() { shm_unlink(("/scanlink-" + std::to_string(geteuid()) + "-" + name).c_str()); }
};

PrivateSection& UsePrivateSection() {
  static PrivateSection section;
  return section;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

void SetTestTicks(uint32_t ticks) { test_ticks = ticks; }

std::string TestSectionName() { return UsePrivateSection().name; }

std::string Banner(uint32_t tid, bool only_process_changed) {
  const std::string rule(34, '*');
  char exe[4096] = {};
  // readlink adds no terminator; the zeroed buffer and the spared last byte supply it.
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) std::snprintf(exe, sizeof exe, "<name not available>");
  return "\n" + rule + "\n**** PID=0x" + Hex(static_cast<uint32_t>(getpid())) + "(" + exe + ")" +
         (only_process_changed ? " ****\n**** " : ", ") + "TID=0x" + Hex(tid) + " ****\n" + rule + "\n\n";
}

void LogTest::SetUp() {
  UsePrivateSection();
  platform::SetTickSource(TestTicks);
  platform::SetLocalTimeSource(TestLocalTime);
  platform::SetDebugOutputHook([this](std::string_view text) {
    // Entries may come from several threads at once. The text is copied, as the view need not
    // outlive the call.
    std::lock_guard<std::mutex> hold(captured_lock_);
    captured_.emplace_back(text);
  });
}

void LogTest::TearDown() {
  StopLogging();
  platform::SetDebugOutputHook({});
  platform::SetTickSource(nullptr);
  platform::SetLocalTimeSource(nullptr);
  DeleteLogKey();
}

void LogTest::StartLogging(uint32_t level, uint32_t destination, const std::string& file) {
  StopLogging();
  WriteLogSettings(level, destination, file);
  settings_ = GetLogSettings(CLSID_scanner);
  ASSERT_NE(settings_, nullptr);
  // As if this thread had just written an entry: the next one has no banner.
  platform::SharedSection(TestSectionName()).Store({static_cast<uint32_t>(getpid()), GetCurrentThreadId()});
}

void LogTest::StopLogging() {
  // Makes a repeated stop harmless: one ReleaseLogSettings is made for each successful
  // GetLogSettings.
  if (settings_ == nullptr) return;
  settings_.reset();
  ReleaseLogSettings();
}

std::vector<std::string> LogTest::TakeEntries() {
  std::vector<std::string> taken;
  std::lock_guard<std::mutex> hold(captured_lock_);
  // Swapping empties the store in the same locked step, so no entry is lost or returned twice.
  taken.swap(captured_);
  return taken;
}

std::string LogTest::TakeOutput() {
  std::string joined;
  for (const std::string& entry : TakeEntries()) joined += entry;
  return joined;
}
