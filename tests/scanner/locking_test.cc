#include "locking.h"

#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <future>

namespace {

TEST(CriticalSection, IsRecursive) {
  CCriticalSection2 section;
  CAutoCriticalSection outer(&section);
  CAutoCriticalSection inner(&section);
  SUCCEED();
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
  EXPECT_FALSE(CLockableResource(nullptr).Lock(0));
  EXPECT_FALSE(CLockableResource("").Lock(0));
  EXPECT_FALSE(CLockableResource("").Unlock());
}

}  // namespace
