/*
 * Defines its own pthread_mutex_init, which fails one call on an armed thread and passes the rest
 * to the next definition.
 */
#include "failing_mutex.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>

namespace {
thread_local int made_before_failing = -1;  // -1: not armed
}  // namespace

namespace test_support {
void FailMutexCreation(int made_first) { made_before_failing = made_first < 0 ? 0 : made_first; }
void StopFailingMutexCreation() { made_before_failing = -1; }
}  // namespace test_support

// ThreadSanitizer has its own pthread_mutex_init: it stays in place there.
#if !defined(__SANITIZE_THREAD__)
extern "C" int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  // Armed with 2, two calls count down to 0 and the third fails, disarming itself.
  if (made_before_failing == 0) {
    made_before_failing = -1;
    return ENOMEM;
  }
  if (made_before_failing > 0) --made_before_failing;
  using Init = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
  // RTLD_NEXT skips this definition; calling by name would recurse.
  static const Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "pthread_mutex_init"));
  return real(mutex, attributes);
}
#endif
