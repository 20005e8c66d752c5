#include "device/call_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using std::chrono::milliseconds;

// A caller whose bound passed gives its place up: the one behind it gets the
// turn as soon as the holder is done, not when the bound of the first would
// have been met by a turn that never comes.
TEST(CallLock, AWaiterThatGivesUpDoesNotHoldUpTheNext) {
  CallLock lock;
  ASSERT_TRUE(lock.Acquire(milliseconds(0)));
  // The impatient waiter is given time to queue first even on a busy machine.
  std::future<bool> impatient = std::async(std::launch::async, [&] { return lock.Acquire(milliseconds(1000)); });
  std::this_thread::sleep_for(milliseconds(300));
  std::future<bool> patient = std::async(std::launch::async, [&] {
    const bool got = lock.Acquire(milliseconds(20000));
    if (got) lock.Release();
    return got;
  });
  EXPECT_FALSE(impatient.get());
  lock.Release();
  ASSERT_EQ(patient.wait_for(milliseconds(10000)), std::future_status::ready);
  EXPECT_TRUE(patient.get());
}

// The holder's thread may take it again (a method that calls another), and
// it is free only after as many releases.
TEST(CallLock, TheHolderTakesItAgainAndReleasesItAsOften) {
  CallLock lock;
  ASSERT_TRUE(lock.Acquire(milliseconds(0)));
  ASSERT_TRUE(lock.Acquire(milliseconds(0)));
  lock.Release();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return lock.Acquire(milliseconds(50)); }).get());
  lock.Release();
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                const bool got = lock.Acquire(milliseconds(5000));
                if (got) lock.Release();
                return got;
              }).get());
}

}  // namespace
