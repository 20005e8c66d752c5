// The registry functions against hive files in a temporary folder.
#include "platform/registry.h"

#include "platform/debug_output.h"
#include "platform/reg_text.h"
#include "registry_store.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace reg = platform::reg;

namespace {

const BYTE* Data(const char* s) { return reinterpret_cast<const BYTE*>(s); }
// The closing NUL counts as part of a string value's data.
DWORD SizeWithNul(const char* s) { return DWORD(std::strlen(s) + 1); }

// A file that cannot be opened reads as empty text, so a missing hive shows up in the caller's
// checks on the content.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs `body` in a child process and answers its exit status.
template <typename F>
int InChild(F body) {
  // The child must hand back its finding as a status, because test failures recorded in its memory
  // are lost. _exit skips exit handlers and the flushing of buffers copied from the parent, which
  // would print their content twice. Death by a signal answers 128 plus its number, such as 139
  // for signal 11, and so cannot pass for 0.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives each test its own registry folder through the environment and gathers debug output in
// debug_. Only the path is set: the folder is first made by a registry call that writes, or by a
// test that plants a hive file in it.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    top_ = temp_.path();
    folder_ = top_ / "registry";
    setenv("SCANLINK_REGISTRY_DIR", folder_.c_str(), 1);
    platform::SetDebugOutputHook([this](std::string_view s) { debug_ += s; });
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be gone before the fixture is destroyed.
    platform::SetDebugOutputHook({});
    unsetenv("SCANLINK_REGISTRY_DIR");
  }

  // Each root key has a file of its own in the folder; HKLM is the default because most tests work
  // there.
  fs::path Hive(const char* file = "HKLM.reg") const { return folder_ / file; }

  // Creates `path` under HKLM with all access.
  HKEY Create(const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    // ASSERT cannot be used in a function that returns a value, so a failure is recorded and the
    // caller goes on with the handle as it stands. The caller also has to close the key.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition),
              ERROR_SUCCESS);
    return key;
  }
  static LONG SetString(HKEY key, const char* name, const char* text) {
    return RegSetValueExA(key, name, 0, REG_SZ, Data(text), SizeWithNul(text));
  }
  static LONG SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  // A missing value, a wrong type, too much data and a bad handle all end in nullopt. Tests that
  // care which error it was call RegQueryValueExA themselves.
  static std::optional<DWORD> GetDword(HKEY key, const char* name) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
      return std::nullopt;
    return value;
  }
  // Room for 259 characters and the NUL; longer text answers nullopt. Building the string relies
  // on the query ending the text with a NUL even if it was stored without one, which
  // QuerySizesAndMissingValues checks.
  static std::optional<std::string> GetString(HKEY key, const char* name) {
    char text[260];
    DWORD size = sizeof text, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return std::nullopt;
    return std::string(text);
  }

  test_support::TempFolder temp_{"scanlink-registry"};
  fs::path top_;
  fs::path folder_;
  std::string debug_;
};

TEST_F(Registry, ValuesSurviveIntoOtherProcesses) {
  HKEY key = Create("Software\\Brackwell\\Vantyr");
  ASSERT_EQ(SetDword(key, "LogLevel", 0x8000ffff), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "LogFile", "C:\\logs\\scan.log"), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A child reads the file from disk with no cache of ours in between.
  EXPECT_EQ(
      InChild([&] {
        const reg::Hive hive = reg::ParseHive(ReadFile(Hive()), "HKEY_LOCAL_MACHINE");
        // The names are in lower case on purpose, as lookup ignores case. Each step below passes a
        // null on, so a missing key gives exit status 1 and not a crash.
        const reg::Key* k = hive.root.FindSubkey("software");
        k = k ? k->FindSubkey("brackwell") : nullptr;
        k = k ? k->FindSubkey("vantyr") : nullptr;
        const reg::Value* v = k ? k->FindValue("LogFile") : nullptr;
        const char want[] = "C:\\logs\\scan.log";
        // The conditional binds last, so the child answers 0 only if the value exists, its bytes
        // match and the file parsed without problems. sizeof want includes the NUL, which is
        // stored too.
        return v != nullptr && v->data == std::vector<BYTE>(want, want + sizeof want) && hive.problems.empty() ? 0 : 1;
      }),
      0);

  // A child changes the hive; this process, which has read it, sees the change.
  EXPECT_EQ(InChild([&] {
              HKEY child = nullptr;
              // Separate exit statuses tell a failed open (1) from a failed write (2).
              if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brackwell\\Vantyr", 0, KEY_WRITE, &child) != 0) return 1;
              return SetDword(child, "LogLevel", 7) == ERROR_SUCCESS ? 0 : 2;
            }),
            0);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Brackwell\\Vantyr", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, "LogLevel"), 7u);
  EXPECT_EQ(GetString(key, "LogFile"), "C:\\logs\\scan.log");
  RegCloseKey(key);

  struct stat st;
  ASSERT_EQ(stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(Hive().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A finished save leaves no temporary file beside the hive.
  EXPECT_FALSE(fs::exists(Hive().string() + ".tmp"));
  // With a start position of 0, rfind can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(ReadFile(Hive()).rfind("REGEDIT4\n\n", 0), 0u);
}

// All writers change the same hive file. One that saved from an outdated reading would drop what
// others had added since. The names differ by writer and index, so all 4 x 25 = 100 values must be
// there in the end.
TEST_F(Registry, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4, kEach = 25;
  // The key is made and closed before the forks, so the children need only open it and share no
  // handle with the parent.
  RegCloseKey(Create("Shared"));
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) _exit(1);
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
        if (SetDword(key, name.c_str(), DWORD(i)) != ERROR_SUCCESS) _exit(2);
      }
      // Without this the child would go on with the parent's loop and fork writers of its own.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kEach; ++i) {
      const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
      EXPECT_EQ(GetDword(key, name.c_str()), DWORD(i)) << name;
    }
  RegCloseKey(key);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepIt) {
  DWORD disposition = 0;
  HKEY key = Create("Software\\MixedCase", &disposition);
  EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
  ASSERT_EQ(SetDword(key, "LogLevel", 1), ERROR_SUCCESS);
  // Replaces the value instead of adding a second one: the file must show 2 under the first
  // spelling, LogLevel, and the later spelling nowhere.
  ASSERT_EQ(SetDword(key, "LOGLEVEL", 2), ERROR_SUCCESS);
  RegCloseKey(key);

  HKEY again = Create("SOFTWARE\\mixedcase", &disposition);
  // The other spelling must lead to the same key, so nothing new is created.
  EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(GetDword(again, "loglevel"), 2u);
  RegCloseKey(again);

  const std::string text = ReadFile(Hive());
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\MixedCase]\n\"LogLevel\"=dword:00000002\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("LOGLEVEL"), std::string::npos);
}

TEST_F(Registry, SubkeysEnumerateInCaseInsensitiveOrder) {
  HKEY parent = Create("Enum");
  for (const char* name : {"b", "Zeta", "A", "_x", "C", "a1", "0"})
    RegCloseKey(Create((std::string("Enum\\") + name).c_str()));
  std::vector<std::string> seen;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // On the way in this is the room in the buffer, NUL included; on the way out it is the name's
    // length without it. It must be set anew each turn, or a short name would leave too little
    // room for the next.
    DWORD size = sizeof name;
    const LONG result = RegEnumKeyExA(parent, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // Any other error must end the test here, as the loop has no other way out.
    ASSERT_EQ(result, ERROR_SUCCESS);
    EXPECT_EQ(size, std::strlen(name));
    seen.push_back(name);
  }
  // Names sort as if in upper case: the digit comes first, A comes before a1 as its prefix, and
  // the underscore (0x5F) follows Z (0x5A).
  EXPECT_EQ(seen, (std::vector<std::string>{"0", "A", "a1", "b", "C", "Zeta", "_x"}));

  DWORD small = 4;  // "Zeta" needs 5 with its NUL
  // Index 5 is Zeta in the order above. Four characters fit exactly, but the NUL does not.
  EXPECT_EQ(RegEnumKeyExA(parent, 5, name, &small, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(parent);
}

TEST_F(Registry, QuerySizesAndMissingValues) {
  HKEY key = Create("Sizes");
  ASSERT_EQ(SetString(key, "s", "hello"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "no nul", 0, REG_SZ, Data("abc"), 3), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, nullptr, "default"), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // A null buffer asks only for type and size: five letters and the NUL make 6.
  EXPECT_EQ(RegQueryValueExA(key, "S", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);

  char buffer[8] = "zzzzzzz";
  // One byte too few: the call must fail and still report the 6 bytes needed, so that a caller can
  // retry with a larger buffer.
  size = 5;
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  size = 6;
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, "hello");

  // A string set without its NUL still comes back as a C string.
  std::memset(buffer, 'z', sizeof buffer);
  // The buffer is full of z, so only a NUL added by the query can end the text after abc. The size
  // comes back as 4, the three stored bytes and that NUL.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "no nul", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(buffer, "abc");

  // An empty name and a null name both mean the key's default value.
  EXPECT_EQ(GetString(key, ""), "default");
  EXPECT_EQ(GetString(key, nullptr), "default");
  // Without any output the call is a plain test for existence.
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  // A buffer without a size is refused, because nothing says how much fits in it.
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
            ERROR_INVALID_PARAMETER);

  EXPECT_EQ(RegDeleteValueA(key, "S"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "s"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExA(key, "s", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);

  HKEY none = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Sizes\\Nope", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  // The key exists only under HKLM; another root has its own hive and must not find it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Sizes", 0, KEY_READ, &none), ERROR_FILE_NOT_FOUND);
  // Failed opens leave the caller's handle as it was.
  EXPECT_EQ(none, nullptr);
}

TEST_F(Registry, HandlesAccessAndDeletion) {
  HKEY writable = Create("Tree\\Leaf");
  ASSERT_EQ(SetDword(writable, "v", 1), ERROR_SUCCESS);

  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Tree\\Leaf", 0, KEY_READ, &reader), ERROR_SUCCESS);
  // Access belongs to the handle and not to the key: this reader is refused while the other handle
  // to the same key may write.
  EXPECT_EQ(SetDword(reader, "v", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(reader, nullptr), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(reader, "New", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr), ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetDword(reader, "v"), 1u);

  for (const char* bad : {"\\Lead", "Trail\\", "Double\\\\Slash"})
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, bad, 0, KEY_READ, &child), ERROR_INVALID_PARAMETER) << bad;
  // The hive file is made of lines, so a line break in a name could not be written back as one
  // value.
  EXPECT_EQ(RegSetValueExA(writable, "line\nbreak", 0, REG_DWORD, Data("1234"), 4), ERROR_INVALID_PARAMETER);
  // The data is a single byte, while the size claims one more than the cap. The call must refuse
  // on the size alone, before it reads past the literal.
  EXPECT_EQ(RegSetValueExA(writable, "big", 0, REG_BINARY, Data(""), DWORD(reg::kMaxValueBytes + 1)),
            ERROR_INVALID_PARAMETER);

  HKEY tree = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Tree", 0, KEY_ALL_ACCESS, &tree), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(tree, "missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeA(tree, "LEAF"), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(reader, "v"), std::nullopt);
  // Both handles still refer to the key just deleted. They must answer ERROR_KEY_DELETED, which
  // tells this apart from a value that is merely missing.
  EXPECT_EQ(RegQueryValueExA(reader, "v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(writable, "v", 3), ERROR_KEY_DELETED);

  // Without a subkey the key itself stays and is emptied.
  RegCloseKey(Create("Tree\\Again\\Deeper"));
  EXPECT_EQ(SetDword(tree, "top", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(tree, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(tree, "top"), std::nullopt);
  char name[16];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(tree, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  // A handle to a deleted key is still open and has to be closed like the others.
  for (HKEY key : {writable, reader, tree}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The handle was closed in the loop above, so a second close must be noticed, and so must the
  // read after it.
  EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetDword(reader, "v"), std::nullopt);
  // Root keys are predefined and not opened by anyone, so closing one simply succeeds.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

// Root passes every permission check, so the stand-in takes a hive file or
// folder without write permission bits as read-only for every user.
TEST_F(Registry, ReadOnlyHiveDeniesChanges) {
  HKEY key = Create("Locked");
  ASSERT_EQ(SetDword(key, "v", 1), ERROR_SUCCESS);
  // Kept to show that the refused calls below do not alter a single byte of the file.
  const std::string before = ReadFile(Hive());
  ASSERT_EQ(chmod(Hive().c_str(), 0444), 0);

  EXPECT_EQ(SetDword(key, "v", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(key, "new", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Locked"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExA(key, "Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  // A refused change must not linger in memory either: the old value is still what a reader gets.
  EXPECT_EQ(GetDword(key, "v"), 1u);
  EXPECT_EQ(ReadFile(Hive()), before);

  // Other hives in a writable folder still take changes; none in a read-only one.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Fine", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  ASSERT_EQ(chmod(folder_.c_str(), 0555), 0);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
            ERROR_ACCESS_DENIED);
  // The refused creation must not leave an empty hive file behind.
  EXPECT_FALSE(fs::exists(Hive("HKCR.reg")));
  // With the permissions back, the same handle can write again, so the refusal follows the current
  // mode bits and is not remembered. The folder must also be writable again for its files to be
  // removed.
  ASSERT_EQ(chmod(folder_.c_str(), 0700), 0);
  ASSERT_EQ(chmod(Hive().c_str(), 0600), 0);
  EXPECT_EQ(SetDword(key, "v", 3), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Registry, MalformedHiveIsReportedAndKept) {
  // No registry call has run yet in this test, so the folder has to be made before the hive can be
  // planted.
  fs::create_directories(folder_);
  WriteFile(Hive(),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Dev]\n\"ok\"=dword:00000001\n\"broken\"=dword:xyz\n"
            "[HKEY_LOCAL_MACHINE\\Unclosed\n\"inside\"=\"1\"\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Dev", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, "ok"), 1u);
  EXPECT_NE(debug_.find(Hive().string() + ":5: "), std::string::npos) << debug_;
  EXPECT_NE(debug_.find("\"broken\"=dword:xyz"), std::string::npos);
  EXPECT_NE(debug_.find(Hive().string() + ":6: "), std::string::npos);

  ASSERT_EQ(SetDword(key, "added", 2), ERROR_SUCCESS);
  const std::string after = ReadFile(Hive());
  // The save after the change must carry along the lines that could not be read, as they stood.
  EXPECT_NE(after.find("\"broken\"=dword:xyz\n"), std::string::npos) << after;
  EXPECT_NE(after.find("[HKEY_LOCAL_MACHINE\\Unclosed\n\"inside\"=\"1\"\n"), std::string::npos) << after;
  EXPECT_EQ(GetDword(key, "added"), 2u);

  // Reported once per version of the file, not at every reading.
  const size_t reports = debug_.size();
  // The length was taken after a reading of the saved file, since that save made a new version
  // that may be reported afresh.
  EXPECT_EQ(GetDword(key, "ok"), 1u);
  EXPECT_EQ(debug_.size(), reports);
  RegCloseKey(key);

  // A file we cannot be sure to write back whole is read but never written.
  const std::string foreign = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Dev]\n\"ok\"=dword:5\n";
  WriteFile(Hive(), foreign);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Dev", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, "ok"), 5u);
  // The open with full access works and only the change is refused. ERROR_BADDB sets this apart
  // from a file without write permission, which gives ERROR_ACCESS_DENIED.
  EXPECT_EQ(SetDword(key, "ok", 6), ERROR_BADDB);
  EXPECT_EQ(ReadFile(Hive()), foreign);
  EXPECT_NE(debug_.find(Hive().string() + ":1: missing REGEDIT4 header"), std::string::npos) << debug_;
  RegCloseKey(key);
}

// What the folder sync saw: the inode synced, and whether the new hive was
// already in place then.
struct SyncSeen {
  // Static members outlive a test, so whoever uses them has to reset both first.
  static inline std::vector<ino_t> synced;
  static inline int fail_with = 0;
  // Behaves like fsync, with 0 for success or -1 and errno. A descriptor carries no path, so the
  // inode is noted to identify what was synced, and it is noted even when the call is set to fail.
  static int Sync(int fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0) synced.push_back(st.st_ino);
    if (fail_with == 0) return 0;
    errno = fail_with;
    return -1;
  }
};

TEST_F(Registry, ASaveIsDurableAndAFailedSyncIsAFailure) {
  HKEY key = Create("Durable");
  SyncSeen::synced.clear();
  SyncSeen::fail_with = 0;
  const auto previous = platform::regstore::SetFolderSyncForTests(SyncSeen::Sync);
  // Creating the key saved the hive as well, but that was before the replacement was installed, so
  // only this save is counted.
  EXPECT_EQ(SetDword(key, "kept", 1), ERROR_SUCCESS);
  struct stat folder {};
  ASSERT_EQ(stat(folder_.c_str(), &folder), 0);
  // A renamed or new file is sure to survive a crash only once its folder is synced, so the inode
  // must be the folder's and not the hive's.
  EXPECT_EQ(SyncSeen::synced, std::vector<ino_t>{folder.st_ino}) << "the hive's folder, once per save";

  SyncSeen::fail_with = EIO;
  EXPECT_NE(SetDword(key, "kept", 2), ERROR_SUCCESS) << "a save that may not last is not a success";
  platform::regstore::SetFolderSyncForTests(previous);
  RegCloseKey(key);
}

TEST_F(Registry, ProblemReportsCarryNoControlBytes) {
  fs::create_directories(folder_);
  // The name holds a bell and an escape sequence that clears a terminal's screen. The report must
  // show such bytes as readable \x07 and \x1B, so that printing it cannot act on the terminal.
  WriteFile(Hive(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Dev]\n\"bell\x07\x1b[2J\"=dword:zz\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Dev", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  EXPECT_NE(debug_.find("bell\\x07\\x1B[2J"), std::string::npos) << debug_;
  EXPECT_EQ(debug_.find_first_of(std::string("\x07\x1b", 2)), std::string::npos);
  RegCloseKey(key);
}

TEST_F(Registry, FolderComesFromTheEnvironmentAtEachOpen) {
  HKEY first = Create("Where");
  ASSERT_EQ(SetDword(first, "v", 1), ERROR_SUCCESS);

  const fs::path other = top_ / "other";
  setenv("SCANLINK_REGISTRY_DIR", other.c_str(), 1);
  HKEY key = nullptr;
  // The variable now names a folder without hives, so the key is not found, although it still
  // exists in the first folder.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Where", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetDword(first, "v"), 1u);  // an open key stays in its folder

  unsetenv("SCANLINK_REGISTRY_DIR");
  const char* saved_config = getenv("XDG_CONFIG_HOME");
  const char* saved_home = getenv("HOME");
  // The pointers from getenv may become stale once setenv runs, so the texts are copied now.
  // Afterwards the pointers serve only to tell whether a variable was set.
  const std::string config = saved_config ? saved_config : "", home = saved_home ? saved_home : "";
  // Without the registry's own variable the folder is looked for below XDG_CONFIG_HOME, and
  // without that one below .config in HOME, as the next part shows.
  setenv("XDG_CONFIG_HOME", (top_ / "config").c_str(), 1);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(fs::exists(top_ / "config/scanlink/registry/HKCU.reg"));
  struct stat st;
  ASSERT_EQ(stat((top_ / "config/scanlink").c_str(), &st), 0);
  // The folders made on the way to the registry must be private too, not just the last one.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", (top_ / "home").c_str(), 1);
  EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Y", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(fs::exists(top_ / "home/.config/scanlink/registry/HKCR.reg"));

  // Already unset above, so it needs restoring only if it had a value before.
  if (saved_config) setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  if (saved_home)
    setenv("HOME", home.c_str(), 1);
  else
    unsetenv("HOME");
  RegCloseKey(first);
}

// A writer killed at any moment leaves the old hive or the new one.
TEST_F(Registry, KilledWriterLeavesAWholeHive) {
  constexpr size_t kValueBytes = 256 * 1024;
  HKEY key = Create("Big");
  ASSERT_EQ(SetDword(key, "count", 0), ERROR_SUCCESS);
  // A fixed seed repeats the same delays in every run, though scheduling still shifts the moment
  // of each kill.
  std::mt19937 random(12345);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<BYTE> data(kValueBytes);
      // This loop has no end of its own; the child writes until the parent kills it.
      for (unsigned i = 0;; ++i) {
        // Fills the whole value with one byte that changes with each write, such as 3 * 16 + 2 =
        // 50 for round 3, write 2. A file mixed from two saves would then show two different
        // bytes.
        std::fill(data.begin(), data.end(), BYTE(round * 16 + i));
        RegSetValueExA(key, "blob", 0, REG_BINARY, data.data(), DWORD(data.size()));
        SetDword(key, "count", i);
      }
    }
    // Between 1 and 60 milliseconds, so that kills fall at different points of a save.
    usleep(useconds_t(std::uniform_int_distribution<int>(1000, 60000)(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    // The file is read and parsed directly, so it is judged as the killed writer left it.
    const std::string text = ReadFile(Hive());
    const reg::Hive hive = reg::ParseHive(text, "HKEY_LOCAL_MACHINE");
    EXPECT_TRUE(hive.problems.empty());
    EXPECT_TRUE(hive.writable);
    const reg::Key* big = hive.root.FindSubkey("Big");
    ASSERT_NE(big, nullptr);
    // The value may be missing if the first child died before its first save, which is allowed; a
    // value of the wrong size or with mixed bytes is not.
    if (const reg::Value* blob = big->FindValue("blob")) {
      ASSERT_EQ(blob->data.size(), kValueBytes);
      EXPECT_EQ(std::count(blob->data.begin(), blob->data.end(), blob->data[0]), std::ptrdiff_t(kValueBytes));
    }
  }
  // The lock died with its holder, and a leftover temporary file is no obstacle.
  EXPECT_EQ(SetDword(key, "count", 99), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, "count"), 99u);
  RegCloseKey(key);
}

}  // namespace
