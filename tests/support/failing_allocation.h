// Makes one allocation of the current thread fail, for tests that check that
// running out of memory is a reported result and never an exception that
// escapes. Linked only into the programs that use it (test_support_failing_
// allocation replaces the global operator new).
#pragma once
#include <pthread.h>

#include <cstdint>
#include <functional>

namespace test_support {

// While alive, the `nth` allocation of this thread from now on (1 = the next)
// fails: the throwing operator new throws std::bad_alloc, the nothrow one
// answers null. Given a thread, that thread's allocations are counted
// instead (code running on a thread of its own, such as a server's loop).
// One at a time.
class FailingAllocation {
 public:
  explicit FailingAllocation(uint32_t nth, pthread_t thread = pthread_self());
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  // Whether the failure was handed out.
  bool failed() const;
};

// Runs `operation` once for each allocation it makes, with that one failing
// (then once more with none failing) and answers how many allocations it
// made. The operation must hold up under each: an exception that escapes it
// fails the calling test with `name`.
uint32_t FailEachAllocation(const char* name, const std::function<void()>& operation);

// One row of an out-of-memory table: `run` answers whether it succeeded and
// allocates nothing of the test's own; `prepare` makes what it needs, and
// `after` checks, with nothing failing any more, that a successful run gave a
// whole result and a failed one left nothing behind, and undoes the run.
struct OutOfMemoryRow {
  const char* name;
  std::function<bool()> run;
  std::function<void(bool ok)> after = {};
  std::function<void()> prepare = {};
};

// Runs the row once with nothing failing (first use builds the statics the
// operation needs), then once with each of its allocations failing in turn,
// until a run no longer reaches the failing one.
void RunWithEachAllocationFailing(const OutOfMemoryRow& row);

}  // namespace test_support
