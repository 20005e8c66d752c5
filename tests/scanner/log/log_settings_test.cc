// The logging settings: the level filter, the registry values with their
// clamps, and the lifetime of the process's settings.
#include "log_registry.h"
#include "log/log_settings.h"

#include "scanlink/interfaces.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

namespace {

TEST(LogSettings, ShouldLogMatchesLevelsAgainstTheMask) {
  struct Row {
    uint32_t enabled, log_level, destination, level;
    bool logged;
  } rows[] = {
      // The default mask logs errors only.
      {1, 0x80000040u, 2, 0x80000000u, true},
      {1, 0x80000040u, 2, 0x80000004u, true},
      {1, 0x80000040u, 2, 0x40, false},
      {1, 0x80000040u, 2, 0x20000004u, false},
      // Without bit 31 errors go too; a level needs every one of its bits.
      {1, 0x10000040u, 2, 0x40, true},
      {1, 0x10000040u, 2, 0x10000002u, false},
      {1, 0x10000040u, 2, 0x80000000u, false},
      {1, 0x10000040u, 2, 0x44, false},
      // A level without categories is category 8, without a class the default class.
      {1, 0x10000008u, 2, 0, true},
      {1, 0x10000008u, 2, 0x10000000u, true},
      {1, 0x10000004u, 2, 0, false},
      {1, 0x1000004Cu, 2, 0x44, true},
      {1, 0x90000002u, 2, 0x80000002u, true},
      {1, 0x90000002u, 2, 2, true},
      {1, 0x90000002u, 2, 0x20000002u, false},
      {1, 0x30000004u, 2, 0x20000004u, true},
      {1, 0x30000004u, 2, 0x10000004u, true},
      // Switched off: the mask, the switch or the destinations.
      {1, 0, 2, 0x80000000u, false},
      {0, 0xFFFFFFFFu, 2, 0x80000000u, false},
      {1, 0xFFFFFFFFu, 0, 0x80000000u, false},
      {1, 0xFFFFFFFFu, 4, 0x1000000u, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.log_level << " " << row.level);
    LogValues values;
    values.LogEnabled = row.enabled;
    values.LogLevel = row.log_level;
    values.LogDestination = row.destination;
    EXPECT_EQ(CLogSettings(values).ShouldLog(row.level), row.logged);
  }
}

class LogRegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { DeleteLogKey(); }
  LogValues Read() { return ReadLogValues("{B69D5A93-353B-4232-822A-688C6620ECB8}"); }
};

TEST_F(LogRegistryTest, MissingKeyAndValuesKeepTheDefaults) {
  LogValues values = Read();
  EXPECT_EQ(values.LogEnabled, 0u);
  EXPECT_EQ(values.LogLevel, 0x80000040u);
  EXPECT_EQ(values.LogDestination, 0u);
  EXPECT_EQ(values.LogFile, "");
  EXPECT_EQ(values.LogSizeKB, 0u);
  EXPECT_EQ(values.LogRollCount, 1u);

  // Values of the wrong type, or a path longer than a path may be, are missing.
  WriteLogValue("LogLevel", std::string("0x10000040"));
  WriteLogValue("LogFile", std::string(300, 'a'));
  WriteLogValue("LogDestination", 3u);
  values = Read();
  EXPECT_EQ(values.LogLevel, 0x80000040u);
  EXPECT_EQ(values.LogFile, "");
  EXPECT_EQ(values.LogDestination, 3u);
}

TEST_F(LogRegistryTest, SizeAndRollCountAreClamped) {
  struct Row {
    uint32_t size_kb, roll_count, read_size_kb, read_roll_count;
  } rows[] = {
      {20000, 0, 10240, 1},
      {10240, 9, 10240, 5},
      {10241, 5, 10240, 5},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 10240, 5},
      {1, 2, 1, 2},
      {0, 1, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size_kb);
    WriteLogValue("LogSizeKB", row.size_kb);
    WriteLogValue("LogRollCount", row.roll_count);
    LogValues values = Read();
    EXPECT_EQ(values.LogSizeKB, row.read_size_kb);
    EXPECT_EQ(values.LogRollCount, row.read_roll_count);
  }
  WriteLogValue("LogFile", std::string("/var/log/fenno.log"));
  EXPECT_EQ(Read().LogFile, "/var/log/fenno.log");
}

TEST_F(LogRegistryTest, SettingsLiveWhileCountedAndAreReadAgainAfterTheLast) {
  EXPECT_EQ(GetLogSettings(GUID{}), nullptr);  // none yet: a log finds nothing to attach to

  WriteLogSettings(0x10000040u, 2);
  const uint32_t generation = LogSettingsGeneration();
  std::shared_ptr<CLogSettings> first = GetLogSettings(CLSID_scanner);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(LogSettingsGeneration(), generation);
  EXPECT_EQ(GetLogSettings(CLSID_scanner), first);  // a second object: two counts
  EXPECT_EQ(GetLogSettings(GUID{}), first);         // not counted
  ReleaseLogSettings();
  EXPECT_EQ(GetLogSettings(GUID{}), first);
  ReleaseLogSettings();
  EXPECT_EQ(GetLogSettings(GUID{}), nullptr);
  ReleaseLogSettings();  // one too many changes nothing
  // Whoever still holds the old settings may use them.
  EXPECT_EQ(first->Values().LogLevel, 0x10000040u);

  WriteLogValue("LogLevel", 0x80000002u);
  std::shared_ptr<CLogSettings> second = GetLogSettings(CLSID_scanner);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Values().LogLevel, 0x80000002u);
  ReleaseLogSettings();
}

TEST_F(LogRegistryTest, ThreadsAskingAtOnceShareOneSettings) {
  std::vector<std::future<std::shared_ptr<CLogSettings>>> asks;
  for (int i = 0; i < 8; ++i)
    asks.push_back(std::async(std::launch::async, [] { return GetLogSettings(CLSID_scanner); }));
  std::set<CLogSettings*> seen;
  for (auto& ask : asks) seen.insert(ask.get().get());
  EXPECT_EQ(seen.size(), 1u);
  for (int i = 0; i < 8; ++i) ReleaseLogSettings();
  EXPECT_EQ(GetLogSettings(GUID{}), nullptr);
}

}  // namespace
