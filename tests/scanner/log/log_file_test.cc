// The log file: where it is by default and how it is opened, roll-over on the
// size check of every 102nd commit, and two processes sharing one file.
#include "log/log_file.h"
#include "log_fixture.h"
#include "test_folders.h"

#include "platform/folders.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Each test gets one log path in the test folder. Several tests here assert that a rolled file
// does not exist, so whatever one test leaves behind would break the next.
class LogFileTest : public LogTest {
 protected:
  void TearDown() override {
    LogTest::TearDown();
    // The suffix list covers the log and three rolled names. fs::remove on a missing file just
    // returns false, so tests that never roll need no special case.
    for (const char* suffix : {"", ".1", ".2", ".3"}) fs::remove(path_ + suffix);
  }
  std::string path_ = TestFolder() + "/scan.log";
};

TEST_F(LogFileTest, DefaultFileIsInTheUsersTemporaryFolderAndPrivate) {
  StartLogging(0x80000000u, 1);
  CLog log;
  log.Log(0x80000000u, "to the default file");
  // No separator is added before the name, so TempFolder() has to end in a slash.
  const std::string path = *platform::TempFolder() + "fenno.log";
  EXPECT_EQ(path.rfind(TestFolder() + "/tmp/", 0), 0u) << path;
  EXPECT_NE(ReadFileText(path).find("to the default file\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode; 0600 is read and write for the owner and nothing
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, ALinkInPlaceOfTheFileIsNotFollowed) {
  const std::string target = TestFolder() + "/elsewhere";
  { std::ofstream(target) << "untouched"; }
  fs::create_symlink(target, path_);
  // Destination 3 is 1 for the file plus 2 for the output that TakeOutput reads, so one call shows
  // the file refused and the other destination served.
  StartLogging(0x80000000u, 3, path_);
  CLog log;
  log.Log(0x80000000u, "not through the link");
  EXPECT_EQ(ReadFileText(target), "untouched");
  EXPECT_EQ(TakeOutput(), "not through the link\n");  // the other destination still gets it
}

TEST_F(LogFileTest, RollsOverOnThe102ndCommitAndMovesOlderLogsUp) {
  // Both values are written before StartLogging because settings take their values from the
  // registry when they are made.
  WriteLogValue("LogSizeKB", 1u);
  WriteLogValue("LogRollCount", 2u);
  StartLogging(0x80000000u, 1, path_);
  CLog log;
  auto commit = [&](int from, int to) {
    for (int i = from; i <= to; ++i) LogPrintf(&log, 0x80000000u, "entry %d of the roll-over test", i);
  };

  // Entries take 30 to 32 bytes with their line end, 3124 bytes for 1 to 101, so the 1024-byte
  // limit is passed long before the check.
  commit(1, 101);
  EXPECT_FALSE(fs::exists(path_ + ".1"));  // past 1 KiB, but not looked at yet
  const uint64_t size = fs::file_size(path_);
  commit(102, 102);
  EXPECT_FALSE(fs::exists(path_));
  const std::string first = ReadFileText(path_ + ".1");
  EXPECT_EQ(first.rfind("entry 1 of", 0), 0u);
  // The rolled file ends with entry 102 twice and then the roll message. The size in the message
  // is the one measured after 101 commits, so it leaves out entry 102.
  const std::string tail =
      "entry 102 of the roll-over test\nentry 102 of the roll-over test\n"
      "Time To Roll!! RollSize= 1024 , Current Log Size= " + std::to_string(size);
  // Without this check a short file would wrap the unsigned subtraction below and substr would
  // throw.
  ASSERT_GE(first.size(), tail.size());
  EXPECT_EQ(first.substr(first.size() - tail.size()), tail);

  commit(103, 204);
  EXPECT_EQ(ReadFileText(path_ + ".2"), first);
  EXPECT_EQ(ReadFileText(path_ + ".1").rfind("entry 103 of", 0), 0u);
  EXPECT_FALSE(fs::exists(path_));
  // With a count of 2, .1 now holds entries 205 to 306, .2 holds 103 to 204, and 1 to 102 are
  // gone.
  commit(205, 306);  // the oldest goes
  EXPECT_EQ(ReadFileText(path_ + ".2").rfind("entry 103 of", 0), 0u);
  EXPECT_FALSE(fs::exists(path_ + ".3"));
}

TEST_F(LogFileTest, SmallFilesAndSizeZeroNeverRoll) {
  for (uint32_t size_kb : {0u, 1024u}) {
    SCOPED_TRACE(size_kb);
    WriteLogValue("LogSizeKB", size_kb);
    StartLogging(0x80000000u, 1, path_);
    CLog log;
    // 250 commits pass the size check twice, at 102 and 204. The lines come to 250 * 23 = 5750
    // bytes, far below 1024 KB, and size 0 switches rolling off.
    for (int i = 0; i < 250; ++i) log.Log(0x80000000u, "a line of the log file");
    EXPECT_FALSE(fs::exists(path_ + ".1"));
    fs::remove(path_);
  }
}

TEST(LogFileRoll, RollLogsKeepsAtMostTheCount) {
  const std::string path = TestFolder() + "/roll.log";
  // Each file's text is "was" plus its own suffix, so after the roll the text tells which name it
  // came from.
  for (const char* suffix : {"", ".1", ".2", ".3"}) std::ofstream(path + suffix) << "was" << suffix;
  // Every file moves up one number and the old .3, past the count, is overwritten by .2.
  RollLogs(path, 3);
  EXPECT_EQ(ReadFileText(path + ".1"), "was");
  EXPECT_EQ(ReadFileText(path + ".2"), "was.1");
  EXPECT_EQ(ReadFileText(path + ".3"), "was.2");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(GetLogFileSize(path + ".1"), 3u);
  EXPECT_EQ(GetLogFileSize(path), 0u);
}

// Runs the writer program, which logs `count` entries to the registry's file.
pid_t StartWriter(int count) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string entries = std::to_string(count);
    execl(SCANNER_LOG_WRITER, SCANNER_LOG_WRITER, TestSectionName().c_str(), entries.c_str(), nullptr);
    // Reached when execl fails. _exit skips the exit handlers and stream buffers copied from the
    // test process, and 127 fails the exit status check in the test.
    _exit(127);
  }
  return child;
}

TEST_F(LogFileTest, TwoProcessesKeepTheirEntriesWholeEachUnderItsBanner) {
  StartLogging(0x80000000u, 1, path_);
  constexpr int kEntries = 300;
  // Both writers start before either is waited for, so their entries can mix in the file.
  const pid_t writers[] = {StartWriter(kEntries), StartWriter(kEntries)};
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::regex banner(R"(\*\*\*\* PID=0x([0-9a-f]+)\(.*\), TID=0x[0-9a-f]+ \*\*\*\*)");
  const std::regex entry("writer ([0-9]+) entry ([0-9]+) x{300}");
  std::istringstream lines(ReadFileText(path_));
  std::string line;
  long current = -1;  // the process the last banner named
  // A process seen for the first time starts at 0, so its entries must run 0, 1, 2 and on without
  // a gap, repeat or swap.
  std::map<long, int> next_entry;
  int banners = 0;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (line.empty() || line == std::string(34, '*')) continue;
    if (std::regex_match(line, match, banner)) {
      // The banner gives the process id in hex, the entry text in decimal; both become numbers
      // before they are compared.
      current = std::stol(match[1], nullptr, 16);
      ++banners;
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, match, entry)) << "not a whole line: " << line.substr(0, 80);
    const long pid = std::stol(match[1]);
    EXPECT_EQ(pid, current) << "entry under another process's banner";
    EXPECT_EQ(std::stoi(match[2]), next_entry[pid]++);
  }
  ASSERT_EQ(next_entry.size(), 2u);
  for (const auto& [pid, count] : next_entry) EXPECT_EQ(count, kEntries) << pid;
  EXPECT_GE(banners, 2);
}

}  // namespace
