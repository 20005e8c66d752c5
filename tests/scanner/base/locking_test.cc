/*
 * Tests a recursive critical section and a named lock, using std::async to contend from a thread
 * that does not hold them.
 */
#include "base/locking.h"

#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

TEST(CriticalSection, IsRecursiveAndHeldUntilTheOuterHoldEnds) {
  CCriticalSection2 section;
  std::atomic<bool> entered{false};
  std::future<void> other;
  {
    CAutoCriticalSection outer(&section);
    { CAutoCriticalSection inner(&section); }
    // The inner hold's end must not free the section for another thread.
    other = std::async(std::launch::async, [&] {
      CAutoCriticalSection hold(&section);
      entered = true;
    });
    // Gives the other thread time to reach the lock; if it starts late, the check below still
    // passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
  }
  // Must wait until the outer hold's scope has closed, or both threads would block forever.
  other.get();
  EXPECT_TRUE(entered);
}

TEST(LockableResource, NameLosesBackslashesAndColons) {
  CLockableResource guard("C:\\logs\\fenno.log");
  ASSERT_TRUE(guard.Lock(0));
  // The same semaphore under its cleaned name.
  EXPECT_FALSE(std::async(std::launch::async, [] { return CLockableResource("Clogsfenno.log").Lock(0); }).get());
  EXPECT_TRUE(guard.Unlock());
  EXPECT_FALSE(guard.Unlock());  // no longer the owner
  EXPECT_TRUE(std::async(std::launch::async, [] { return CLockableResource("Clogsfenno.log").Lock(0); }).get());
}

TEST(LockableResource, WithoutANameNothingLocks) {
  // A null name and an empty one behave alike: Lock reports failure.
  EXPECT_FALSE(CLockableResource(nullptr).Lock(0));
  EXPECT_FALSE(CLockableResource("").Lock(0));
  EXPECT_FALSE(CLockableResource("").Unlock());
}

}  // namespace
