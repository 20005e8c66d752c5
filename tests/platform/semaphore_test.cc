/*
 * Drives the semaphore layer through its Windows-style calls, with forked children, threads and
 * real lock files playing the rival holders. The fixture points the lock and runtime folders at a
 * temporary folder through the environment before a test opens a handle, and children inherit that
 * environment by fork. Tests with a holder child go in step: it takes the count, reports one byte,
 * and stays put until the parent has probed with timed waits and lets it go on or kills it. Later
 * tests check error codes, the file names and modes on disk, and which folders and files are
 * refused.
 */
#include "platform/semaphore.h"
#include "platform/win_error.h"
#include "platform/debug_output.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

using platform_test::Child;
using platform_test::mode_of;
using platform_test::ScopedEnv;
using platform_test::TempDir;
using namespace std::chrono_literals;

// The backslash, '#' and '&' all need escaping in a file name, so this name also serves as a row
// in NamesMapToEscapedFileNames.
constexpr const char* kDevice = "Global\\USB#VID_03F0&PID_2A11";

// Every test gets its own lock and runtime folders, so tests running in
// parallel never share a semaphore.
class SemaphoreTest : public ::testing::Test {
 protected:
  // Must stay the first member: the paths and variables below are built from it. Destruction runs
  // in reverse, so the environment is restored before the folder goes.
  TempDir temp_;
  std::string locks_ = temp_ / "locks";  // made by the semaphore layer
  ScopedEnv lock_dir_{"SCANLINK_LOCK_DIR", locks_};
  ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR", temp_.path()};
};

// The maximum is fixed at 1, so the count is either free (1) or taken (0). The caller closes the
// handle, and must read GetLastError before the next call if it wants to know whether the name
// already existed.
HANDLE open_semaphore(const char* name = kDevice, LONG initial = 1) {
  return CreateSemaphoreA(nullptr, initial, 1, name);
}

// Takes the device in a child, which then reports 'h' and waits for the
// parent before it releases and exits.
int hold_until_told(Child& self) {
  // Opened after the fork, so the child holds the device through its own handle and not through
  // one copied from the parent.
  HANDLE handle = open_semaphore();
  // Exit status 1 means the device was never taken, 2 that giving it back failed; the parent
  // expects 0 from Wait().
  if (handle == nullptr || WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0) return 1;
  self.Report('h');
  self.AwaitParent();
  return ReleaseSemaphore(handle, 1, nullptr) && CloseHandle(handle) ? 0 : 2;
}

TEST_F(SemaphoreTest, TwoProcessesExcludeEachOtherAndATimedWaitTimesOut) {
  Child holder(hold_until_told);
  ASSERT_TRUE(holder.started());
  // Blocks until the child holds the device. If the child exits early, the pipe ends and this
  // yields 0 instead of 'h', so the test stops rather than hangs.
  ASSERT_EQ(holder.AwaitReport(), 'h');

  HANDLE handle = open_semaphore();
  ASSERT_NE(handle, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(handle, 80), WAIT_TIMEOUT);
  // Only the lower bound is checked, as a loaded machine may return late but a correct wait may
  // not return early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
  // A time-out of 0 asks once without waiting, and must report the same as a wait that ran out.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);

  // The child releases only after this byte. The ten seconds below are a limit for slow machines;
  // the wait should end as soon as the count comes back.
  holder.Proceed();
  EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(ReleaseSemaphore(handle, 1, nullptr));
  EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(SemaphoreTest, HolderKilledWithSigkillReleasesToAnInfiniteWaiter) {
  Child holder([](Child& self) {
    HANDLE handle = open_semaphore();
    if (handle == nullptr || WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0) return 1;
    self.Report('h');
    // SIGKILL ends the child here, so neither ReleaseSemaphore nor CloseHandle runs: the count can
    // only come back through the death of the process.
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.AwaitReport(), 'h');

  HANDLE handle = open_semaphore();
  ASSERT_NE(handle, nullptr);
  auto waiter = std::async(std::launch::async, [&] { return WaitForSingleObject(handle, INFINITE); });
  // Shows the waiter is really blocked while the holder lives; otherwise its later success would
  // prove nothing about the kill.
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  kill(holder.pid(), SIGKILL);
  // Wait() adds 128 to the signal number, so SIGKILL (9) gives 137. A child that had returned
  // normally would give 0 or 1 and fail here.
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(SemaphoreTest, ClosingTheLastHandleOfTheHolderReleases) {
  Child holder([](Child& self) {
    HANDLE first = open_semaphore();
    HANDLE second = open_semaphore();
    // The count is taken through the first handle only; the second just keeps the name open in
    // this process.
    if (first == nullptr || second == nullptr || WaitForSingleObject(first, INFINITE) != WAIT_OBJECT_0)
      return 1;
    self.Report('1');
    self.AwaitParent();
    CloseHandle(first);  // the process still has the name open: still held
    self.Report('2');
    self.AwaitParent();
    CloseHandle(second);
    self.Report('3');
    // The child stays alive after closing both handles, so the parent's successful wait is owed to
    // the last close and not to the process exiting.
    self.AwaitParent();
    return 0;
  });
  ASSERT_TRUE(holder.started());
  HANDLE handle = open_semaphore();
  ASSERT_NE(handle, nullptr);

  ASSERT_EQ(holder.AwaitReport(), '1');
  // Each report marks a stage at which the child stands still: '1' both handles open, '2' one
  // closed, '3' none left. The parent must probe before Proceed(), or the child could already be
  // in the next stage.
  EXPECT_EQ(WaitForSingleObject(handle, 30), WAIT_TIMEOUT);
  holder.Proceed();
  ASSERT_EQ(holder.AwaitReport(), '2');
  EXPECT_EQ(WaitForSingleObject(handle, 30), WAIT_TIMEOUT);
  holder.Proceed();
  ASSERT_EQ(holder.AwaitReport(), '3');
  EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
  holder.Proceed();
  EXPECT_EQ(holder.Wait(), 0);
  CloseHandle(handle);
}

// A thread still waiting keeps the semaphore alive after its last handle is
// closed; the count the process held must still go back.
TEST_F(SemaphoreTest, ClosingTheLastHandleUnderAWaitingThreadLeavesNothingHeld) {
  HANDLE handle = open_semaphore();
  ASSERT_NE(handle, nullptr);
  // Takes the count on the main thread, so the waiter started next has to block.
  ASSERT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
  auto waiter = std::async(std::launch::async, [&] { return WaitForSingleObject(handle, 5000); });
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);  // it is waiting by now
  EXPECT_TRUE(CloseHandle(handle));
  // The waiter can only succeed if closing the handle gave back the count taken above, since
  // nothing calls ReleaseSemaphore.
  EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);

  // The waiter took the count after the handle was closed, so no handle is left to release it
  // with. A fresh process getting the device shows that this second count was dropped too.
  Child other([](Child&) {
    HANDLE h = open_semaphore();
    return h != nullptr && WaitForSingleObject(h, 5000) == WAIT_OBJECT_0 ? 0 : 1;
  });
  EXPECT_EQ(other.Wait(), 0);
}

TEST_F(SemaphoreTest, TwoThreadsWithSeparateHandlesExcludeEachOther) {
  HANDLE mine = open_semaphore();
  HANDLE theirs = open_semaphore();
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  ASSERT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);

  // The get() on the temporary future makes the main thread wait for the other one, so the two
  // waits in this test never overlap here.
  EXPECT_EQ(std::async(std::launch::async, [&] { return WaitForSingleObject(theirs, 50); }).get(),
            WAIT_TIMEOUT);
  // Not recursive: the holder's own thread waits like any other.
  EXPECT_EQ(WaitForSingleObject(mine, 20), WAIT_TIMEOUT);

  // Releases what it took so that `mine` can take the count again below. A failed release is
  // turned into WAIT_FAILED, which makes it show up in the check on get().
  auto waiter = std::async(std::launch::async, [&] {
    const DWORD result = WaitForSingleObject(theirs, 10000);
    return result == WAIT_OBJECT_0 && ReleaseSemaphore(theirs, 1, nullptr) ? result : WAIT_FAILED;
  });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  EXPECT_TRUE(ReleaseSemaphore(mine, 1, nullptr));
  EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
  CloseHandle(mine);
  CloseHandle(theirs);
}

// Any user can open a machine-wide lock file and lock any byte of it. Holding
// the device byte keeps the device, as on Windows; nothing held on the file
// may stop another process from opening, closing or waiting with a time-out.
TEST_F(SemaphoreTest, ALockFileHeldByAnotherUserFreezesNoOne) {
  constexpr const char* kFrozen = "Global\\frozen";
  // Opened and closed once just to make the lock file: the intruder's open below has no O_CREAT
  // and would fail on a missing file.
  HANDLE made = open_semaphore(kFrozen);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(CloseHandle(made));
  const int intruder = open((locks_ + "/Global%5Cfrozen").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(intruder, 0);
  // Open-file-description locks belong to this one open() and conflict with locks taken through
  // other descriptors, even in the same process. Classic F_SETLK locks would not conflict within
  // the process, so the test could not play the other user by itself. The call does not wait;
  // false means the byte was already locked.
  auto lock_byte = [&](int byte, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(intruder, F_OFD_SETLK, &lock) == 0;
  };
  ASSERT_TRUE(lock_byte(0, F_WRLCK));
  ASSERT_TRUE(lock_byte(1, F_WRLCK));

  // Runs on its own thread so that an open that hangs is caught by the five-second wait below. The
  // error is read straight after the open, before the wait can change it.
  auto frozen = std::async(std::launch::async, [&] {
    HANDLE handle = open_semaphore(kFrozen);
    const DWORD error = GetLastError();
    const DWORD waited = handle != nullptr ? WaitForSingleObject(handle, 50) : WAIT_FAILED;
    return std::tuple(handle, error, waited);
  });
  std::this_thread::sleep_for(100ms);  // the first open is under way
  auto other = std::async(std::launch::async, [] {
    HANDLE handle = open_semaphore("Global\\elsewhere");
    const bool closed = handle != nullptr && CloseHandle(handle);
    return closed;
  });
  const bool frozen_returned = frozen.wait_for(5s) == std::future_status::ready;
  const bool other_returned = other.wait_for(5s) == std::future_status::ready;
  // Let go, so that a failing run ends instead of hanging.
  lock_byte(1, F_UNLCK);
  lock_byte(0, F_UNLCK);
  EXPECT_TRUE(frozen_returned) << "opening a name whose file another user locks";
  EXPECT_TRUE(other_returned) << "opening and closing another name meanwhile";
  const auto [handle, error, waited] = frozen.get();
  ASSERT_NE(handle, nullptr);
  // The name counts as existing although `made` was closed. Without foreign locks the same close
  // and reopen gives ERROR_SUCCESS, as ReportsWhetherTheNameAlreadyExisted checks.
  EXPECT_EQ(error, DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(waited, WAIT_TIMEOUT) << "the device stays held by the other user";
  EXPECT_TRUE(other.get());
  EXPECT_EQ(WaitForSingleObject(handle, 1000), WAIT_OBJECT_0) << "and is ours once they let go";
  EXPECT_TRUE(ReleaseSemaphore(handle, 1, nullptr));
  EXPECT_TRUE(CloseHandle(handle));
  close(intruder);
}

TEST_F(SemaphoreTest, ARelativeLockFolderIsSaidAndNotUsed) {
  // Overrides the fixture's value for this test only. Being a local, it is destroyed first and
  // puts the fixture's value back before the fixture restores the original.
  ScopedEnv relative{"SCANLINK_LOCK_DIR", "relative/locks"};
  std::string debug;
  platform::SetDebugOutputHook([&](std::string_view s) { debug += s; });
  testing::internal::CaptureStderr();
  HANDLE handle = open_semaphore("Global\\relative");
  const std::string said = testing::internal::GetCapturedStderr();
  // The hook refers to the local `debug`, so it must be removed before the test returns.
  platform::SetDebugOutputHook({});
  const std::string line = "scanlink: SCANLINK_LOCK_DIR=\"relative/locks\" is not used: not an absolute path\n";
  EXPECT_EQ(said, line);
  // Both outputs are compared whole, so a second copy of the message or any other text would fail
  // as well.
  EXPECT_EQ(debug, line);
  EXPECT_FALSE(std::filesystem::exists("relative/locks")) << "nothing is made under the working folder";
  if (handle != nullptr) CloseHandle(handle);  // the machine's own folder may not be usable here
}

TEST_F(SemaphoreTest, OverReleaseFailsWithTooManyPosts) {
  HANDLE handle = open_semaphore();
  ASSERT_NE(handle, nullptr);
  // A marker value: the refused release must leave it alone. The count is already 1, and one more
  // would make 2, above the maximum.
  LONG previous = 7;
  EXPECT_FALSE(ReleaseSemaphore(handle, 1, &previous));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(previous, 7);

  ASSERT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
  // The count is 0 here, and 0 + 2 still exceeds 1. The release must fail as a whole and not add
  // the one that would fit; the previous count of 0 read below confirms it.
  EXPECT_FALSE(ReleaseSemaphore(handle, 2, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
  // Releasing nothing is a bad argument, told apart from releasing too much.
  EXPECT_FALSE(ReleaseSemaphore(handle, 0, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ReleaseSemaphore(handle, 1, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(handle, 1, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
  CloseHandle(handle);
}

TEST_F(SemaphoreTest, InitialCountZeroStartsTakenByTheCreator) {
  // With an initial count of 0 the creator holds the device without ever having waited for it, and
  // may release it directly.
  HANDLE handle = open_semaphore(kDevice, 0);
  ASSERT_NE(handle, nullptr);
  Child other([](Child&) {
    // The initial count of 1 has no effect because the semaphore exists; if it were applied, the
    // wait below would succeed instead of timing out.
    HANDLE h = open_semaphore(kDevice, 1);
    return h != nullptr && GetLastError() == DWORD(ERROR_ALREADY_EXISTS) &&
                   WaitForSingleObject(h, 30) == WAIT_TIMEOUT
               ? 0
               : 1;
  });
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_TRUE(ReleaseSemaphore(handle, 1, nullptr));
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
  CloseHandle(handle);
}

TEST_F(SemaphoreTest, ReportsWhetherTheNameAlreadyExisted) {
  HANDLE first = open_semaphore();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  HANDLE second = open_semaphore();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  Child other([](Child&) {
    HANDLE h = open_semaphore();
    return h != nullptr && GetLastError() == DWORD(ERROR_ALREADY_EXISTS) ? 0 : 1;
  });
  // The child must be gone before the handles are closed, or it would still have the name open
  // when it is opened again below.
  EXPECT_EQ(other.Wait(), 0);

  CloseHandle(first);
  CloseHandle(second);
  // Its file stays behind, but no process has the name open any more.
  HANDLE again = open_semaphore();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  CloseHandle(again);
}

TEST_F(SemaphoreTest, RefusesBadArgumentsAndStaleHandles) {
  struct Row {
    const char* what;
    LONG initial;
    LONG maximum;
    const char* name;
  };
  // Each row has a single fault, so a refusal can be traced to the one argument named in `what`.
  const Row rows[] = {
      {"no name", 1, 1, nullptr},   {"empty name", 1, 1, ""},         {"maximum 2", 1, 2, kDevice},
      {"initial 2", 2, 1, kDevice}, {"negative initial", -1, 1, kDevice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CreateSemaphoreA(nullptr, row.initial, row.maximum, row.name), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }

  HANDLE handle = open_semaphore();
  ASSERT_TRUE(CloseHandle(handle));
  // The address of a local is not null but was never handed out as a handle. It covers a different
  // case from the closed handle, whose value was once good.
  int not_a_handle = 0;
  for (HANDLE bad : {HANDLE(nullptr), handle, HANDLE(&not_a_handle)}) {
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReleaseSemaphore(bad, 1, nullptr));
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  }
}

// Independently built processes must agree on these names byte for byte.
TEST_F(SemaphoreTest, NamesMapToEscapedFileNames) {
  // Names starting with "Global\" go to the shared lock folder with mode 0666; the rest go to this
  // per-user folder with mode 0600.
  const std::string runtime = temp_ / "scanlink";
  struct Row {
    std::string name;
    std::string folder;
    std::string file;
    unsigned mode;
  };
  // Letters, digits, '-', '_' and '.' stay; other bytes become '%' and two capital hex digits, so
  // the two-byte é gives %C3%A9. '~' is escaped too, which leaves a bare '~' to mark a hash. The
  // long names escape to 300, 242 and 241 characters. Their prefix is at most 183 and never splits
  // an escape: after 182 or 181 letters a "%5C" would reach 185 or 184, so it is left out whole.
  const Row rows[] = {
      {"Global\\x", locks_, "Global%5Cx", 0666},
      {kDevice, locks_, "Global%5CUSB%23VID_03F0%26PID_2A11", 0666},
      {"fenno-log_1.txt", runtime, "fenno-log_1.txt", 0600},
      {"/var/log/scan logs/fenno.log", runtime, "%2Fvar%2Flog%2Fscan%20logs%2Ffenno.log", 0600},
      {"caf\xC3\xA9~", runtime, "caf%C3%A9%7E", 0600},
      // Too long for a file name: a prefix and a hash of the whole name.
      {std::string(300, 'a'), runtime, std::string(183, 'a') + "~EE7717EBA7A17E21", 0600},
      {std::string(182, 'a') + std::string(20, '\\'), runtime, std::string(182, 'a') + "~D39FEF9F1054E0FB",
       0600},
      {std::string(181, 'a') + std::string(20, '\\'), runtime, std::string(181, 'a') + "~7A9D78A5BA38D568",
       0600},
  };
  // Under this umask a plain create with mode 0666 would leave 0600, and a folder asked for with
  // 01777 would lose its group and other bits.
  const mode_t old_umask = umask(077);  // the modes must not depend on it
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HANDLE handle = open_semaphore(row.name.c_str());
    ASSERT_NE(handle, nullptr) << GetLastError();
    // 0100000 is the regular-file type bit. mode_of gives 0 for a missing path, so this checks the
    // exact file name along with the mode.
    EXPECT_EQ(mode_of(row.folder + "/" + row.file), 0100000u | row.mode);
    CloseHandle(handle);
  }
  umask(old_umask);
  EXPECT_EQ(mode_of(locks_), 041777u);  // sticky and world-writable, like /tmp
  EXPECT_EQ(mode_of(runtime), 040700u);
}

TEST_F(SemaphoreTest, RefusesFoldersAndFilesThatAreNotSafe) {
  const std::string runtime = temp_ / "scanlink";
  const std::string target = temp_ / "target";
  const std::string elsewhere = temp_ / "elsewhere";
  ASSERT_EQ(mkdir(locks_.c_str(), 01777), 0);
  // mkdir's mode is cut by the umask, so chmod sets it exactly. The folder starts out acceptable,
  // and each row then spoils one thing.
  ASSERT_EQ(chmod(locks_.c_str(), 01777), 0);
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);

  struct Row {
    const char* what;
    const char* name;
    // Rows run in order on the same folders, so `restore` must undo `arrange`; otherwise the next
    // row could be refused for the earlier row's reason. The link and FIFO rows have file names of
    // their own and leave nothing to undo.
    std::function<void()> arrange;
    std::function<void()> restore;
  };
  const Row rows[] = {
      {"lock file is a symbolic link", "Global\\link",
       [&] { ASSERT_EQ(symlink(target.c_str(), (locks_ + "/Global%5Clink").c_str()), 0); }, [] {}},
      {"lock file is a FIFO", "Global\\fifo", [&] { ASSERT_EQ(mkfifo((locks_ + "/Global%5Cfifo").c_str(), 0666), 0); },
       [] {}},
      {"lock folder writable by all but not sticky", "Global\\open",
       [&] { ASSERT_EQ(chmod(locks_.c_str(), 0777), 0); }, [&] { chmod(locks_.c_str(), 01777); }},
      {"lock folder is a symbolic link", "Global\\moved",
       [&] {
         // The renamed folder keeps its mode 01777, so the symbolic link is the only thing wrong
         // with the path.
         ASSERT_EQ(rename(locks_.c_str(), (temp_ / "real-locks").c_str()), 0);
         ASSERT_EQ(symlink((temp_ / "real-locks").c_str(), locks_.c_str()), 0);
       },
       [&] {
         unlink(locks_.c_str());
         rename((temp_ / "real-locks").c_str(), locks_.c_str());
       }},
      {"runtime folder is a symbolic link", "user-name",
       [&] { ASSERT_EQ(symlink(elsewhere.c_str(), runtime.c_str()), 0); }, [&] { unlink(runtime.c_str()); }},
      {"runtime folder open to others", "user-name",
       [&] {
         ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
         // Set by chmod because a umask of 077 would have made the folder private after all.
         ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
       },
       [&] { rmdir(runtime.c_str()); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.arrange();
    EXPECT_EQ(open_semaphore(row.name), nullptr);
    EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
    row.restore();
  }
  // Had the link been followed, the target could have been given a lock file's 0666, or files
  // could have appeared in `elsewhere`.
  EXPECT_EQ(mode_of(target), 0100600u);
  EXPECT_EQ(std::filesystem::is_empty(elsewhere), true);

  // Only root can give a folder away, so this case runs only then. The mode is 0700, which leaves
  // the owner as the one fault.
  if (geteuid() == 0) {
    SCOPED_TRACE("runtime folder of another user");
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime.c_str(), 4242, 4242), 0);
    EXPECT_EQ(open_semaphore("user-name"), nullptr);
  }
}

}  // namespace
