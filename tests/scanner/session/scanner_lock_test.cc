// The scanner lock's matrix: lock types, nesting, waiting threads, type
// mismatches, and a second process that holds, releases or dies holding it.
#include "session/scanner_lock.h"

#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t PROCESS = CScannerLock::PROCESS;
constexpr int32_t THREAD = CScannerLock::THREAD;

// Blocks until the new thread has finished, so the steps of a test stay in order and locals that
// `f` captures by reference outlive its run.
template <typename F>
auto OnOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

// Whether a fresh lock on `device` can be had at once: tells whether the
// semaphore is free, whoever holds it in this process.
bool SemaphoreFree(const std::string& device) {
  // A separate lock object is needed because the one under test would simply nest a second PROCESS
  // lock and report success. The timeout of 0 turns the attempt into a query.
  return OnOtherThread([&] {
    CScannerLock probe(device);
    bool got = probe.Lock(PROCESS, 0);
    if (got) probe.Unlock();
    return got;
  });
}

TEST(ScannerLock, NameIsGlobalAndTheLastPartOfTheDevice) {
  EXPECT_EQ(ScannerLockName("VT_SCL"), "Global\\VT_SCL");
  // The C++ literal spells \\.\Usbscan0; what follows its last backslash is Usbscan0, and that
  // alone goes after "Global\". A trailing backslash, as in the next case, leaves nothing after
  // the prefix.
  EXPECT_EQ(ScannerLockName("\\\\.\\Usbscan0"), "Global\\Usbscan0");
  EXPECT_EQ(ScannerLockName("a\\b\\"), "Global\\");
}

TEST(ScannerLock, NamesWithTheSameLastPartShareOneSemaphore) {
  CScannerLock first("hostA\\dev1");
  ASSERT_TRUE(first.Lock(PROCESS, 0));
  // Exclusion works between lock objects, even inside one process: both devices map to
  // Global\dev1, so this second object is refused.
  EXPECT_FALSE(OnOtherThread([] { return CScannerLock("hostB\\dev1").Lock(PROCESS, 0); }));
  EXPECT_TRUE(SemaphoreFree("hostB\\dev2"));
  EXPECT_TRUE(first.Unlock());
  EXPECT_TRUE(SemaphoreFree("hostB\\dev1"));
}

TEST(ScannerLock, ProcessLockMayBeUsedAndReleasedByAnyThread) {
  CScannerLock lock("process-lock");
  ASSERT_TRUE(lock.Lock(PROCESS, 0));
  EXPECT_TRUE(OnOtherThread([&] { return lock.IsLockedByCaller(); }));
  // The count goes 1, 2 here, then 1 and 0 through the two unlocks below, each made on a thread
  // that did not take the first level.
  EXPECT_TRUE(OnOtherThread([&] { return lock.Lock(PROCESS, 0); }));  // nests
  EXPECT_EQ(lock.GetLockCount(), 2);
  EXPECT_TRUE(OnOtherThread([&] { return lock.Unlock(); }));
  EXPECT_TRUE(OnOtherThread([&] { return lock.Unlock(); }));
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_TRUE(SemaphoreFree("process-lock"));
}

TEST(ScannerLock, ThreadLockBelongsToItsThread) {
  CScannerLock lock("thread-lock");
  ASSERT_TRUE(lock.Lock(THREAD, 0));
  EXPECT_TRUE(lock.IsLockedByCaller());
  EXPECT_FALSE(OnOtherThread([&] { return lock.IsLockedByCaller(); }));
  // A refused unlock must leave the count alone, or a stranger could wear down the owner's
  // nesting.
  EXPECT_FALSE(OnOtherThread([&] { return lock.Unlock(); }));
  EXPECT_EQ(lock.GetLockCount(), 1);
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(SemaphoreFree("thread-lock"));
}

TEST(ScannerLock, NestedLocksReleaseOnlyAtTheLastUnlock) {
  for (int32_t type : {PROCESS, THREAD}) {
    SCOPED_TRACE(type);
    CScannerLock lock("nested");
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(lock.Lock(type, 0));
      EXPECT_EQ(lock.GetLockCount(), i);
    }
    // The semaphore is probed before each unlock, so it is seen held at counts 3, 2 and 1, and
    // free only once the loop has reached 0.
    for (int i = 2; i >= 0; --i) {
      EXPECT_FALSE(SemaphoreFree("nested"));
      EXPECT_TRUE(lock.Unlock());
      EXPECT_EQ(lock.GetLockCount(), i);
    }
    EXPECT_TRUE(SemaphoreFree("nested"));
    EXPECT_FALSE(lock.Unlock());  // count already 0
  }
}

TEST(ScannerLock, RefusesUnknownTypesAndMismatchesWithoutWaiting) {
  CScannerLock lock("mismatch");
  auto start = Clock::now();
  // Each refused call allows 5 s of waiting, while all of them together must end within 2 s, so
  // even one that waited would fail the test.
  EXPECT_FALSE(lock.Lock(2, 5000));
  EXPECT_FALSE(lock.Lock(-1, 5000));
  ASSERT_TRUE(lock.Lock(PROCESS, 0));
  // The type has to match even for the thread that already holds the lock.
  EXPECT_FALSE(lock.Lock(THREAD, 5000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(lock.GetLockCount(), 1);  // the held lock is untouched
  EXPECT_TRUE(lock.Unlock());
}

TEST(ScannerLock, OtherThreadWaitsForAThreadLockUntilItIsReleased) {
  CScannerLock lock("waiting");
  ASSERT_TRUE(lock.Lock(THREAD, 0));

  auto start = Clock::now();
  EXPECT_FALSE(OnOtherThread([&] { return lock.Lock(THREAD, 150); }));
  // The bound lies 10 ms under the 150 ms timeout to tolerate clock rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));

  // A waiter does not block the holder's unlock, and gets the lock from it.
  auto waiter = std::async(std::launch::async, [&] {
    bool got = lock.Lock(THREAD, 10000);
    // Read before the unlock: a count of 1 shows that the waiter began a new hold and did not nest
    // on the previous owner's.
    int32_t count = lock.GetLockCount();
    bool mine = lock.IsLockedByCaller();
    if (got) lock.Unlock();
    return got && count == 1 && mine;
  });
  // Gives the waiter time to reach its wait. The count checked next stays 1 because a waiting
  // thread is not counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(lock.GetLockCount(), 1);
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(waiter.get());
}

TEST(ScannerLock, DestroyingTheLockFreesTheDeviceHeldByAnotherThread) {
  auto lock = std::make_unique<CScannerLock>("orphaned");
  // The owning thread is gone when this returns, and no other thread may unlock a THREAD lock, so
  // only the destructor can free the device.
  ASSERT_TRUE(OnOtherThread([&] { return lock->Lock(THREAD, 0); }));
  EXPECT_FALSE(SemaphoreFree("orphaned"));
  lock.reset();
  EXPECT_TRUE(SemaphoreFree("orphaned"));
}

// Another process holding a device's lock.
class LockHolder {
 public:
  LockHolder(const std::string& device, const char* type) {
    int to_child[2], from_child[2];
    // On failure pid_ stays -1 and both streams stay null, so Read gives "" and the caller's check
    // for "locked" fails.
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      // If the child kept the write end of its own input pipe, it would never see end of input and
      // would not exit.
      close(to_child[1]);
      close(from_child[0]);
      execl(SCANNER_LOCK_HOLDER, SCANNER_LOCK_HOLDER, device.c_str(), type, static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the exit handlers and buffered output that fork
      // copied from the test process.
      _exit(127);
    }
    close(to_child[0]);
    // With the parent's copy of this write end closed, Read meets end of file when the child dies
    // instead of blocking forever.
    close(from_child[1]);
    to_ = fdopen(to_child[1], "w");
    from_ = fdopen(from_child[0], "r");
  }
  ~LockHolder() {
    // Closing the child's input comes first because that is what ends its command loop; waiting
    // before it would hang.
    if (to_ != nullptr) fclose(to_);
    if (from_ != nullptr) fclose(from_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  std::string Read() {
    char line[64] = {};
    if (from_ == nullptr || fgets(line, sizeof line, from_) == nullptr) return "";
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void Send(const char* command) {
    fputs(command, to_);
    fputc('\n', to_);
    // Output to a pipe is buffered, so without the flush the command could stay here while the
    // test waits for its answer.
    fflush(to_);
  }
  void Kill() {
    // SIGKILL cannot be caught, so the child gets no chance to run an unlock or a destructor.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Keeps the destructor from waiting again on an id that has already been reaped.
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

TEST(ScannerLock, ExcludesAnotherProcessUntilItUnlocks) {
  LockHolder holder("two-processes", "PROCESS");
  ASSERT_EQ(holder.Read(), "locked");
  CScannerLock lock("other\\two-processes");
  EXPECT_FALSE(lock.Lock(PROCESS, 100));
  EXPECT_FALSE(lock.IsLocked());

  auto waiter = std::async(std::launch::async, [&] { return lock.Lock(THREAD, 10000); });
  holder.Send("unlock");
  EXPECT_EQ(holder.Read(), "unlocked");
  EXPECT_TRUE(waiter.get());
  // The async thread never unlocks, so its level is still counted here and goes when `lock` is
  // destroyed.
  EXPECT_EQ(lock.GetLockCount(), 1);
}

TEST(ScannerLock, HolderKilledWithSigkillFreesTheDevice) {
  LockHolder holder("killed", "THREAD");
  ASSERT_EQ(holder.Read(), "locked");
  CScannerLock lock("killed");
  EXPECT_FALSE(lock.Lock(PROCESS, 100));
  holder.Kill();
  // The timeout leaves the system time to make the dead holder's lock available.
  EXPECT_TRUE(lock.Lock(PROCESS, 5000));
  EXPECT_TRUE(lock.Unlock());
}

}  // namespace
