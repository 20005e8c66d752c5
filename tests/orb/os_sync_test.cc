/*
 * Checks the threading layer with real threads: recursive mutexes that report a dead owner, a
 * shared counter, semaphores, thread handles, priorities, delays and a condition variable that
 * remembers one signal. Most thread bodies are local lambdas run through start_thread, so the
 * lambda and the locals it captures have to outlive the thread's use of them. Bodies hand back
 * results through the exit code or captured variables, which the test reads after a join, or
 * through an atomic flag or a semaphore. Blocking is shown by a short delay and a flag that must
 * still be false.
 */
#include "os/condvar.h"
#include "os/mutex.h"
#include "os/semaphore.h"
#include "os/thread.h"
#include "failing_mutex.h"
#include "iiop/connection.h"
#include "iiop/dispatch_frame.h"
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A thread that runs a lambda through the layer's thread handle.
template <class F>
TVM_Thread start_thread(F* body) {
  TVM_Thread thread;
  // Only the address of the caller's lambda is passed on, so the lambda must stay in scope until
  // the thread has finished with it. The check is an EXPECT because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  EXPECT_EQ(thread.start([](void* raw) -> int32_t { return (*static_cast<F*>(raw))(); }, body), QZ_OK);
  return thread;
}

TEST(TvmMutex, OwnerMayLockAgainAndOthersWaitForTheLastUnlock) {
  TVM_Mutex mutex;
  ASSERT_EQ(mutex.lock(), QZ_OK);
  ASSERT_EQ(mutex.lock(), QZ_OK);  // recursive

  std::atomic<bool> taken{false};
  auto other = [&]() -> int32_t {
    // The refusal must also leave the hold count alone: if it dropped a hold, the first unlock by
    // the main thread would free the mutex and `taken` would be set too early.
    EXPECT_EQ(mutex.unlock(), QZ_FAILED) << "only the owner may unlock";
    mutex.lock();
    taken = true;
    mutex.unlock();
    return 0;
  };
  TVM_Thread thread = start_thread(&other);
  EXPECT_EQ(mutex.unlock(), QZ_OK);
  // Gives the other thread time to reach its lock. If it is slower than that, the check below
  // still passes, so a loaded machine causes no false failure.
  qzOSThreadDelay(0.05);
  EXPECT_FALSE(taken) << "one unlock must not free a mutex locked twice";
  EXPECT_EQ(mutex.unlock(), QZ_OK);
  thread.join(nullptr);
  EXPECT_TRUE(taken);
}

TEST(TvmMutex, UnlockByANonOwnerFailsAndAnAbandonedMutexIsReported) {
  TVM_Mutex mutex;
  auto abandon = [&]() -> int32_t { return int32_t(mutex.lock()); };  // ends holding it
  TVM_Thread thread = start_thread(&abandon);
  int32_t locked = -1;
  thread.join(&locked);
  ASSERT_EQ(locked, int32_t(QZ_OK));
  // The owner's death does not make this thread the owner; it must lock before it may unlock.
  EXPECT_EQ(mutex.unlock(), QZ_FAILED);

  // The join returns just before the thread ends; the lock is handed over once it has.
  EXPECT_EQ(mutex.lock(), QZ_MUTEX_ABANDONED);
  // The lock that reported abandonment did take the mutex, so this unlock succeeds. The plain
  // QZ_OK from the next lock shows that the report is not repeated.
  EXPECT_EQ(mutex.unlock(), QZ_OK);
  EXPECT_EQ(mutex.lock(), QZ_OK);
  EXPECT_EQ(mutex.unlock(), QZ_OK);
}

// Threads that keep finding it held sleep and are woken in turn: no update
// under it is lost, none is left asleep.
TEST(TvmMutex, ThreadsTakingItInTurnLoseNoUpdate) {
  TVM_Mutex mutex;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  int64_t total = 0;  // guarded by the mutex only
  auto work = [&]() -> int32_t {
    for (int i = 0; i < kRounds; ++i) {
      // The guards are destroyed in reverse order, so the hold count goes 1, 2, 1, 0 in each
      // round, and the early return gives the mutex up too.
      TVM_MutexLock outer(&mutex);
      TVM_MutexLock inner(&mutex);  // held again by its owner
      if (outer.failed() || inner.failed()) return 1;
      ++total;
    }
    return 0;
  };
  std::vector<TVM_Thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.push_back(start_thread(&work));
  for (TVM_Thread& thread : threads) {
    int32_t failed = -1;
    thread.join(&failed);
    EXPECT_EQ(failed, 0);
  }
  ASSERT_EQ(mutex.lock(), QZ_OK);
  // All threads are joined by now, so the sum must be exactly 4 * 20000 = 80000; a smaller one
  // means two threads were inside at once.
  EXPECT_EQ(total, int64_t(kThreads) * kRounds);
  EXPECT_EQ(mutex.unlock(), QZ_OK);
}

// A thread ends holding some of three mutexes after taking, letting go of
// and destroying them in some order: each one it still held is handed to
// the next locker as abandoned, once, with a single hold however often the
// dead owner had taken it.
TEST(TvmMutex, EachMutexAThreadEndsHoldingIsHandedOnAsAbandoned) {
  enum Op { kLock, kUnlock, kDestroy };
  struct Step {
    Op op;
    int mutex;
  };
  // QZ_FAILED can serve as the marker because no row expects it from a real lock.
  constexpr qzStatus kGone = QZ_FAILED;  // destroyed by the thread
  // In "taken again, one hold let go", mutex 0 is held once, then twice, then once again, with
  // mutex 1 taken in between. Both are still held at the end and so abandoned, while mutex 2 was
  // not touched and locks normally.
  struct Row {
    const char* name;
    std::vector<Step> steps;
    qzStatus after[3];  // what the next lock of each gives
  } rows[] = {
      {"held twice", {{kLock, 0}, {kLock, 0}}, {QZ_MUTEX_ABANDONED, QZ_OK, QZ_OK}},
      {"let go in order", {{kLock, 0}, {kLock, 1}, {kUnlock, 1}, {kUnlock, 0}}, {QZ_OK, QZ_OK, QZ_OK}},
      {"let go out of order",
       {{kLock, 0}, {kLock, 1}, {kLock, 2}, {kUnlock, 1}},
       {QZ_MUTEX_ABANDONED, QZ_OK, QZ_MUTEX_ABANDONED}},
      {"taken again, one hold let go",
       {{kLock, 0}, {kLock, 1}, {kLock, 0}, {kUnlock, 0}},
       {QZ_MUTEX_ABANDONED, QZ_MUTEX_ABANDONED, QZ_OK}},
      {"destroyed while held, in the middle",
       {{kLock, 0}, {kLock, 1}, {kLock, 2}, {kDestroy, 1}},
       {QZ_MUTEX_ABANDONED, kGone, QZ_MUTEX_ABANDONED}},
      {"destroyed while held, last taken", {{kLock, 0}, {kLock, 1}, {kDestroy, 1}}, {QZ_MUTEX_ABANDONED, kGone, QZ_OK}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<TVM_Mutex>> mutexes;
    for (int i = 0; i < 3; ++i) mutexes.push_back(std::make_unique<TVM_Mutex>());
    auto body = [&]() -> int32_t {
      for (const Step& step : row.steps) {
        TVM_Mutex* mutex = mutexes[size_t(step.mutex)].get();
        if (step.op == kLock && mutex->lock() != QZ_OK) return 1;
        if (step.op == kUnlock && mutex->unlock() != QZ_OK) return 1;
        // The holder itself destroys the mutex, and the others it still holds must be reported as
        // abandoned all the same.
        if (step.op == kDestroy) mutexes[size_t(step.mutex)].reset();
      }
      return 0;
    };
    TVM_Thread thread = start_thread(&body);
    int32_t failed = -1;
    thread.join(&failed);
    ASSERT_EQ(failed, 0);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      TVM_Mutex* mutex = mutexes[size_t(i)].get();
      ASSERT_EQ(mutex == nullptr, row.after[i] == kGone);
      if (mutex == nullptr) continue;
      EXPECT_EQ(mutex->lock(), row.after[i]);
      // For "held twice" the dead owner had two holds but the new owner has one, so this unlock
      // frees the mutex and the next is refused.
      EXPECT_EQ(mutex->unlock(), QZ_OK);
      EXPECT_EQ(mutex->unlock(), QZ_FAILED) << "one hold, whatever the dead owner had";
      EXPECT_EQ(mutex->lock(), QZ_OK) << "abandonment is reported once";
      EXPECT_EQ(mutex->unlock(), QZ_OK);
    }
  }
}

// A mutex the system could not make says so, and a guard on it neither takes
// it nor gives it up; an owner made with one is never handed out.
TEST(TvmMutex, AMutexThatCannotBeMadeIsReportedAndItsOwnerRefused) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "mutex creation cannot be made to fail under ThreadSanitizer";
#endif
  // One creation fails, the next. `broken` is declared first and gets the failure, so the order of
  // the two declarations matters.
  test_support::FailMutexCreation();
  TVM_Mutex broken;
  TVM_Mutex made;
  EXPECT_FALSE(broken.created());
  EXPECT_TRUE(made.created());
  EXPECT_EQ(broken.lock(), QZ_FAILED);
  {
    TVM_MutexLock hold(&broken);
    EXPECT_TRUE(hold.failed());
    TVM_MutexLock other(&made);
    EXPECT_FALSE(other.failed());
  }

  qzNetSocket* socket = nullptr;
  ASSERT_EQ(qzNetOpen(&socket, QZ_AF_INET, QZ_SOCK_STREAM, QZ_IPPROTO_TCP), QZ_OK);
  _Cindral_ConnectionRef connection(new IIOP_Transport::ListeningPoint({}, socket));
  const GIOP::RequestHeader header;
  for (int made_first : {0, 1}) {  // either of the frame's two mutexes
    SCOPED_TRACE(made_first);
    // `made_first` creations succeed before one fails: 0 hits the frame's first mutex, 1 its
    // second. The connection is made before the loop so that it cannot use up the failure.
    test_support::FailMutexCreation(made_first);
    _GIOP_DispatchFrame* frame = _IIOP_DispatchFrame::make(*connection.get(), header);
    test_support::StopFailingMutexCreation();
    EXPECT_EQ(frame, nullptr);
    if (frame != nullptr) frame->release();
  }
  // The same arguments give a frame once creation works, so the nulls above came from the failed
  // mutexes.
  _GIOP_DispatchFrame* frame = _IIOP_DispatchFrame::make(*connection.get(), header);
  ASSERT_NE(frame, nullptr);
  frame->release();
}

TEST(CindralCounter, GivesEachValueOnceAcrossThreads) {
  _Cindral_Counter counter(5);
  const auto next = [&counter] {
    int32_t value = -1;
    EXPECT_TRUE(counter.next(&value));
    return value;
  };
  EXPECT_EQ(next(), 5);
  EXPECT_EQ(next(), 6);

  constexpr int kPerThread = 1000;
  std::vector<int32_t> seen[2];
  auto take0 = [&]() -> int32_t {
    for (int i = 0; i < kPerThread; ++i) seen[0].push_back(next());
    return 0;
  };
  auto take1 = [&]() -> int32_t {
    for (int i = 0; i < kPerThread; ++i) seen[1].push_back(next());
    return 0;
  };
  TVM_Thread a = start_thread(&take0);
  TVM_Thread b = start_thread(&take1);
  a.join(nullptr);
  b.join(nullptr);
  // The first two calls used up 5 and 6, so the threads share 7 to 2006. With 2000 values in that
  // range and no repeats, none is missing. The range checks come first because they guard the
  // index into `hit`.
  std::vector<bool> hit(2 * kPerThread, false);
  for (const auto& list : seen)
    for (int32_t v : list) {
      ASSERT_GE(v, 7);
      ASSERT_LT(v, 7 + 2 * kPerThread);
      EXPECT_FALSE(hit[size_t(v - 7)]) << v;
      hit[size_t(v - 7)] = true;
    }
}

TEST(Semaphore, RefusesReleasePastItsMaximum) {
  qzOSSemaphore* binary = nullptr;
  ASSERT_EQ(qzOSSemaphoreCreate(&binary, 0, true), QZ_OK);
  // The count goes from 0 to 1, the most a binary semaphore holds, so the second release is
  // refused and must leave it at 1.
  EXPECT_EQ(qzOSSemaphoreRelease(binary), QZ_OK);
  EXPECT_EQ(qzOSSemaphoreRelease(binary), QZ_SYSCALL_FAILED);
  EXPECT_EQ(qzOSSemaphoreWait(binary), QZ_OK);
  EXPECT_EQ(qzOSSemaphoreRelease(binary), QZ_OK);  // room again after the wait
  EXPECT_EQ(qzOSSemaphoreClose(binary), QZ_OK);

  qzOSSemaphore* counting = nullptr;
  ASSERT_EQ(qzOSSemaphoreCreate(&counting, QZ_SEMAPHORE_MAX, false), QZ_OK);
  EXPECT_EQ(qzOSSemaphoreRelease(counting), QZ_SYSCALL_FAILED);
  EXPECT_EQ(qzOSSemaphoreClose(counting), QZ_OK);

  qzOSSemaphore* refused = nullptr;
  // 2 is above a binary semaphore's maximum and -1 is below zero; neither refusal may write to the
  // output pointer.
  EXPECT_EQ(qzOSSemaphoreCreate(&refused, 2, true), QZ_SYSCALL_FAILED);
  EXPECT_EQ(qzOSSemaphoreCreate(&refused, -1, false), QZ_SYSCALL_FAILED);
  EXPECT_EQ(refused, nullptr);
}

TEST(Semaphore, WaitBlocksUntilAnotherThreadReleases) {
  qzOSSemaphore* sem = nullptr;
  ASSERT_EQ(qzOSSemaphoreCreate(&sem, 0, false), QZ_OK);
  std::atomic<bool> passed{false};
  auto waiter = [&]() -> int32_t {
    qzOSSemaphoreWait(sem);
    passed = true;
    return 0;
  };
  TVM_Thread thread = start_thread(&waiter);
  qzOSThreadDelay(0.05);
  EXPECT_FALSE(passed);
  qzOSSemaphoreRelease(sem);
  // Joining before the close makes sure that the waiter has left the semaphore.
  thread.join(nullptr);
  EXPECT_TRUE(passed);
  qzOSSemaphoreClose(sem);
}

TEST(TvmThread, EveryJoinGivesTheExitCode) {
  auto body = []() -> int32_t { return 42; };
  TVM_Thread thread = start_thread(&body);
  int32_t first = 0, second = 0;
  EXPECT_EQ(thread.join(&first), QZ_OK);
  EXPECT_EQ(thread.join(&second), QZ_OK);
  EXPECT_EQ(first, 42);
  EXPECT_EQ(second, 42);
  thread.release();
  EXPECT_TRUE(thread.is_null());
  EXPECT_EQ(thread.join(&first), QZ_OK);  // an empty handle returns at once
}

TEST(TvmThread, ReleasedBeforeTheThreadEndsTheRecordStaysUntilItDoes) {
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  auto body = [&]() -> int32_t {
    while (!go) qzOSThreadDelay(0.001);
    // The last use of the captured locals, so the test may return once it has seen the flag.
    done = true;
    return 0;
  };
  {
    TVM_Thread thread = start_thread(&body);
  }  // the handle lets go while the thread still runs
  go = true;
  // With the handle gone there is nothing to join, so the flag is polled, for five seconds at
  // most.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!done && Clock::now() < deadline) qzOSThreadDelay(0.001);
  EXPECT_TRUE(done);
}

struct PriorityProbe {
  int nice = 0;
  qzOSSemaphore* seen = nullptr;
};

void record_nice(void* raw) {
  auto* probe = static_cast<PriorityProbe*>(raw);
  // On Linux the nice value belongs to the thread, so this reads the new thread's own value and
  // not the test's.
  probe->nice = getpriority(PRIO_PROCESS, 0);
  qzOSSemaphoreRelease(probe->seen);
}

TEST(ThreadCreate, PriorityIsClampedToTwoStepsEitherWay) {
  const int base = getpriority(PRIO_PROCESS, 0);
  PriorityProbe probe;
  ASSERT_EQ(qzOSSemaphoreCreate(&probe.seen, 0, false), QZ_OK);

  ASSERT_EQ(qzOSThreadCreate(-7, record_nice, &probe), QZ_OK);  // lowering needs no privilege
  qzOSSemaphoreWait(probe.seen);
  // A step is worth 10 nice levels: from a base of 0, -2 gives 10, and from a base of 12 it stops
  // at the limit, 19.
  EXPECT_EQ(probe.nice, std::min(base + 10, 19)) << "-7 runs as -2";

  const qzStatus raised = qzOSThreadCreate(5, record_nice, &probe);
  // The body runs even when the priority could not be set, so the wait comes before the status is
  // looked at.
  qzOSSemaphoreWait(probe.seen);
  if (raised == QZ_OK) {
    EXPECT_EQ(probe.nice, std::max(base - 10, -20)) << "5 runs as 2";
  } else {
    EXPECT_EQ(raised, QZ_PRIORITY_NOT_SET) << "raising needs a privilege this process lacks";
  }
  qzOSSemaphoreClose(probe.seen);
}

TEST(ThreadDelay, NegativeReturnsAtOnceOthersSleep) {
  constexpr double kNegativeSeconds = -5.0;
  auto start = Clock::now();
  EXPECT_EQ(qzOSThreadDelay(kNegativeSeconds), 0xFFFFFFFFu);
  // Far below the five seconds it would sleep, far above a loaded machine's delays.
  EXPECT_LT(Clock::now() - start, std::chrono::duration<double>(-kNegativeSeconds / 2));
  start = Clock::now();
  EXPECT_EQ(qzOSThreadDelay(0.03), 0u);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_EQ(qzOSThreadDelay(0), 0u);
}

class CondVar : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDebugOutputHook([this](std::string_view s) { debug_ += s; });
  }
  // The hook captures `this`, so it has to be removed before the fixture is destroyed.
  void TearDown() override { platform::SetDebugOutputHook({}); }

  TVM_CondVar condvar_;
  TVM_Mutex mutex_;
  std::string debug_;
};

TEST_F(CondVar, SignalBeforeTheWaitIsKeptAndConsumedOnce) {
  EXPECT_EQ(condvar_.signal(), 0);
  EXPECT_EQ(condvar_.signal(), 0);  // a second signal does not count twice
  mutex_.lock();
  const auto start = Clock::now();
  EXPECT_EQ(condvar_.wait(&mutex_, TVM_INFINITE), 1);  // a wait that lost the signal would be for ever
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // The first wait used up the one remembered signal, so this one times out after 30 ms and writes
  // the single line checked below.
  EXPECT_EQ(condvar_.wait(&mutex_, 30), 0);
  mutex_.unlock();
  EXPECT_EQ(debug_, "*** TVM_CondVar::wait() returns FALSE\n");
}

TEST_F(CondVar, WaitReleasesTheMutexAndWakesOnASignalFromAnotherThread) {
  auto signaller = [&]() -> int32_t {
    mutex_.lock();  // only possible while the waiter has given the mutex up
    condvar_.signal();
    mutex_.unlock();
    return 0;
  };
  // Taken before the thread starts, so the signal cannot come before the wait: the signaller stays
  // blocked until the wait gives the mutex up.
  mutex_.lock();
  TVM_Thread thread = start_thread(&signaller);
  EXPECT_EQ(condvar_.wait(&mutex_, 5000), 1);
  EXPECT_EQ(mutex_.unlock(), QZ_OK) << "the wait takes the mutex again";
  thread.join(nullptr);
  EXPECT_EQ(debug_, "");
}

}  // namespace
