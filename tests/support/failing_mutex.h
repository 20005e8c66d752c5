// Makes mutex creation fail on purpose: linked into a test program, it
// stands in for pthread_mutex_init. Armed, this thread's next `made_first`
// mutexes are made and the one after them fails (ENOMEM), once. Other
// threads are never touched.
#pragma once

namespace test_support {
void FailMutexCreation(int made_first = 0);
void StopFailingMutexCreation();
}  // namespace test_support
