// Makes one allocation of the current thread fail, for tests that check that
// running out of memory is a reported result and never an exception that
// escapes. Linked only into the programs that use it (test_support_failing_
// allocation replaces the global operator new).
#pragma once
#include <cstdint>
#include <functional>

namespace test_support {

// Whose allocations count towards the failing one: this thread's, or those
// of every thread of the program (for code that allocates on a thread of its
// own, such as a server's loop; the test thread then makes none meanwhile).
enum class AllocationScope { kThisThread, kEveryThread };

// While alive, the `nth` allocation of this thread (or of any thread) from
// now on (1 = the next) fails: the throwing operator new throws
// std::bad_alloc, the nothrow one answers null.
class FailingAllocation {
 public:
  explicit FailingAllocation(uint32_t nth, AllocationScope scope = AllocationScope::kThisThread);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the failure was handed out.
  bool failed() const;

 private:
  const AllocationScope scope_;
};

// Runs `operation` once for each allocation it makes, with that one failing
// (then once more with none failing) and answers how many allocations it
// made. The operation must hold up under each: an exception that escapes it
// fails the calling test with `name`.
uint32_t FailEachAllocation(const char* name, const std::function<void()>& operation);

}  // namespace test_support
