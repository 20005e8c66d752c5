/*
 * Checks that the per-user folders and files come out private to the user, and that links, foreign
 * owners and unsuitable file types are refused. The fixture points TMPDIR, XDG_DATA_HOME and HOME
 * into a fresh temporary directory, so the folder functions resolve inside it. The tests then
 * plant something at the expected path and compare the result, the mode and often errno.
 */
#include "platform/folders.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace {

using platform::FileMode;
using platform::OpenUserFile;
using platform_test::mode_of;
using platform_test::ScopedEnv;
using platform_test::TempDir;

class FoldersTest : public ::testing::Test {
 protected:
  // Declared first because the members below take their paths from it; being destroyed in reverse
  // order, they also go before it does.
  TempDir temp_;
  ScopedEnv tmpdir_{"TMPDIR", temp_.path()};
  ScopedEnv data_{"XDG_DATA_HOME", temp_ / "data/deeper"};
  ScopedEnv home_{"HOME", temp_ / "home"};
  const std::string uid_ = std::to_string(geteuid());
};

TEST_F(FoldersTest, FoldersArePrivateWhateverTheUmask) {
  // This umask turns a plain mkdir with 0700 into 0500, so the expected 040700 shows that the mode
  // is independent of it. It is put back before the assertions, which may leave the test early.
  const mode_t old_umask = umask(0277);
  const auto temp_folder = platform::TempFolder();
  const auto data_folder = platform::CommonAppDataFolder();
  umask(old_umask);
  ASSERT_TRUE(temp_folder);
  ASSERT_TRUE(data_folder);
  EXPECT_EQ(*temp_folder, temp_.path() + "/scanlink-" + uid_ + "/");  // ends in '/' as the Windows path does
  EXPECT_EQ(*data_folder, temp_ / "data/deeper/scanlink");
  EXPECT_EQ(mode_of(*temp_folder), 040700u);
  EXPECT_EQ(mode_of(*data_folder), 040700u);

  ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(platform::CommonAppDataFolder(), temp_ / "home/.local/share/scanlink");
}

TEST_F(FoldersTest, RefusesFoldersThatAreNotOurs) {
  const std::string folder = temp_ / ("scanlink-" + uid_);
  const std::string elsewhere = temp_ / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);

  ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
  EXPECT_EQ(platform::TempFolder(), std::nullopt);
  unlink(folder.c_str());

  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // Set by chmod because the umask could cut the mode given to mkdir. Group access alone must lead
  // to refusal, not to a silent repair.
  ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
  EXPECT_EQ(platform::TempFolder(), std::nullopt);
  EXPECT_EQ(errno, EPERM);

  // Giving a folder to another owner takes root, so this case runs only then.
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder.c_str(), 4242, 4242), 0);
    EXPECT_EQ(platform::TempFolder(), std::nullopt);
  }
}

std::string read_all(std::FILE* file) {
  // C requires a repositioning between writing and reading one stream; it also flushes what was
  // written.
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += char(c);
  return text;
}

TEST_F(FoldersTest, OpensFilesPrivatelyInEachMode) {
  const std::string path = temp_ / "fenno.log";
  // Nothing is masked here, so the 0600 must come from the open itself.
  const mode_t old_umask = umask(0);
  {
    auto file = OpenUserFile(path, FileMode::kAppend);
    ASSERT_TRUE(file);
    std::fputs("one\n", file.get());
  }
  umask(old_umask);
  EXPECT_EQ(mode_of(path), 0100600u);
  {
    auto file = OpenUserFile(path, FileMode::kAppend);
    ASSERT_TRUE(file);
    std::fputs("two\n", file.get());
  }
  EXPECT_EQ(platform_test::read_file(path), "one\ntwo\n");
  {
    auto file = OpenUserFile(path, FileMode::kTruncate);
    ASSERT_TRUE(file);
    std::fputs("fresh", file.get());
    EXPECT_EQ(read_all(file.get()), "fresh");  // "w+": readable too
  }
  EXPECT_EQ(platform_test::read_file(path), "fresh");

  EXPECT_FALSE(OpenUserFile(path, FileMode::kCreateNew));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(OpenUserFile(temp_ / "Img0001.tmp", FileMode::kCreateNew));
}

TEST_F(FoldersTest, RefusesLinksAndFilesThatAreNotRegular) {
  const std::string target = temp_ / "target";
  const std::string link = temp_ / "link.log";
  const std::string fifo = temp_ / "fifo.log";
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct Row {
    const char* what;
    std::string path;
    int append_error;    // write-only
    int truncate_error;  // read-write
  };
  // With no reader, a non-blocking write-only open of a FIFO fails with ENXIO, while Linux lets a
  // read-write open succeed, so that mode ends in EINVAL instead.
  const Row rows[] = {
      {"symbolic link", link, ELOOP, ELOOP},
      {"FIFO (must not block)", fifo, ENXIO, EINVAL},
      {"directory", temp_.path(), EISDIR, EISDIR},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(OpenUserFile(row.path, FileMode::kAppend));
    EXPECT_EQ(errno, row.append_error);
    EXPECT_FALSE(OpenUserFile(row.path, FileMode::kTruncate));
    EXPECT_EQ(errno, row.truncate_error);
  }
  EXPECT_EQ(platform_test::read_file(target), "");
}

TEST(ProcessIds, ThreadIdsDifferAndTheMainThreadCarriesThePid) {
  EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
  const DWORD here = GetCurrentThreadId();
  // The explicit policy forces a new thread; a deferred call would run in get() on this one.
  const DWORD there = std::async(std::launch::async, [] { return GetCurrentThreadId(); }).get();
  EXPECT_NE(here, there);
  // On Linux the main thread's id equals the process id, so this needs the tests to run on the
  // main thread.
  EXPECT_EQ(here, DWORD(getpid()));
}

}  // namespace
