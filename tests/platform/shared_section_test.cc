/*
 * Checks a pair of 32-bit words shared between processes by name. The tests write through one
 * SharedSection and read through another, in a forked child or in the same process, and one maps
 * the underlying object directly to pin down its size, mode and word order. The last test plants
 * unsuitable objects under the expected name first, so that the section has to work on private
 * memory.
 */
#include "platform/shared_section.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace {

using platform::SectionWords;
using platform::SharedSection;
using platform_test::Child;
using platform_test::TempDir;

// Names unique to this test process; its objects are removed afterwards.
class SharedSectionTest : public ::testing::Test {
 protected:
  // Matches by prefix, for example "scanlink-1000-test-42-" for user 1000 and process 42; the
  // final '-' keeps process 42 from matching 421. Links are removed without touching their
  // targets. The error codes keep a missing /dev/shm from throwing out of a destructor. Children
  // leave through _exit, so this runs only in the parent.
  ~SharedSectionTest() override {
    const std::string mine = object_of(prefix_).substr(1);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored))
      if (entry.path().filename().string().starts_with(mine)) std::filesystem::remove(entry.path(), ignored);
  }
  std::string unique_name(const std::string& what) const { return prefix_ + what; }
  // The object name every process derives from a short section name.
  static std::string object_of(const std::string& name) {
    // Must match the name the section code builds, or the direct look at the object and the
    // planted objects would miss it. The effective user id keeps different users' objects apart.
    return "/scanlink-" + std::to_string(geteuid()) + "-" + name;
  }
  static std::string shm_path(const std::string& name) { return "/dev/shm" + object_of(name); }

  const std::string prefix_ = "test-" + std::to_string(getpid()) + "-";
};

TEST_F(SharedSectionTest, TwoProcessesSeeEachOthersWrites) {
  const std::string name = unique_name("pair");
  SharedSection section(name);
  ASSERT_TRUE(section.IsShared());
  EXPECT_EQ(section.Load(), (SectionWords{0, 0}));  // a new section is zero
  section.Store({0x1234, 0x5678});

  Child child([&](Child&) {
    SharedSection theirs(name);
    // Exit status 1 means the child did not see the parent's words, 2 that Exchange did not return
    // the old pair.
    if (!theirs.IsShared() || theirs.Load() != SectionWords{0x1234, 0x5678}) return 1;
    return theirs.Exchange({0xAABBCCDD, 0x11223344}) == SectionWords{0x1234, 0x5678} ? 0 : 2;
  });
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(section.Load(), (SectionWords{0xAABBCCDD, 0x11223344}));

  // The layout: the first word at offset 0, the second at offset 4.
  const int fd = shm_open(object_of(name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  // Two words of four bytes each, with no header or padding.
  EXPECT_EQ(st.st_size, 8);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  void* raw = mmap(nullptr, 8, PROT_READ, MAP_SHARED, fd, 0);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  ASSERT_NE(raw, MAP_FAILED);
  uint32_t words[2];
  std::memcpy(words, raw, 8);
  munmap(raw, 8);
  EXPECT_EQ(words[0], 0xAABBCCDDu);
  EXPECT_EQ(words[1], 0x11223344u);
}

TEST_F(SharedSectionTest, LongNamesStillShare) {
  // With the prefix in front, the object name passes the 255 bytes a file name may have, so it
  // cannot be used as it stands. Both sections must still arrive at the same object.
  const std::string name = unique_name(std::string(250, 'n'));
  SharedSection first(name);
  SharedSection second(name);
  ASSERT_TRUE(first.IsShared());
  first.Store({1, 2});
  EXPECT_EQ(second.Load(), (SectionWords{1, 2}));
  first.Store({0, 0});
}

// When the object cannot be had, or someone else may see it, the section is
// the process's own: it still works, but only inside this process.
TEST_F(SharedSectionTest, FallsBackToProcessMemory) {
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  TempDir temp;
  const std::string target = temp / "target";
  ASSERT_TRUE(platform_test::write_file(target, "12345678"));
  struct Row {
    const char* what;
    std::function<void(const std::string& path)> arrange;
  };
  const Row rows[] = {
      {"object is a symbolic link", [&](const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }},
      {"object readable by others",
       [](const std::string& path) {
         ASSERT_EQ(close(open(path.c_str(), O_CREAT | O_RDWR, 0644)), 0);
         // The umask may have removed the read bits for others, which are the point of this row,
         // so chmod sets them.
         ASSERT_EQ(chmod(path.c_str(), 0644), 0);
       }},
      {"object is a directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new number per row gives each planted object its own name, so one row's leftover cannot
    // affect the next.
    const std::string name = unique_name("fallback-" + std::to_string(index++));
    row.arrange(shm_path(name));
    SharedSection first(name);
    SharedSection second(name);
    EXPECT_FALSE(first.IsShared());
    EXPECT_EQ(first.Load(), (SectionWords{0, 0}));
    first.Store({7, 8});
    EXPECT_EQ(first.Exchange({9, 10}), (SectionWords{7, 8}));
    EXPECT_EQ(first.Load(), (SectionWords{9, 10}));
    // Private memory belongs to each section object, not to the name: `first` holds {9, 10} by now
    // while `second` still reads zero.
    EXPECT_EQ(second.Load(), (SectionWords{0, 0}));
  }
  // The file is exactly as long as the pair of words, so a store that went through the link would
  // have changed it without any size error.
  EXPECT_EQ(platform_test::read_file(target), "12345678");
}

}  // namespace
