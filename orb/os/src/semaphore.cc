/*
 * Implements a counting semaphore with a mutex and a condition variable: a release adds one and
 * wakes a waiter, a wait blocks until the count is above zero and takes one. The count stays
 * between 0 and the maximum fixed at creation, which is 1 for a binary semaphore.
 */
#include "os/semaphore.h"

#include <condition_variable>
#include <mutex>
#include <new>

struct qzOSSemaphore {
  std::mutex mutex;
  std::condition_variable available;
  int32_t count = 0;
  int32_t maximum = 0;
};

qzStatus qzOSSemaphoreCreate(qzOSSemaphore** semaphore, int32_t initial, bool binary) {
  if (semaphore == nullptr) return QZ_SYSCALL_FAILED;
  *semaphore = nullptr;
  const int32_t maximum = binary ? 1 : QZ_SEMAPHORE_MAX;
  if (initial < 0 || initial > maximum) return QZ_SYSCALL_FAILED;
  qzOSSemaphore* made = new (std::nothrow) qzOSSemaphore;
  if (made == nullptr) return QZ_SYSCALL_FAILED;
  made->count = initial;
  made->maximum = maximum;
  *semaphore = made;
  return QZ_OK;
}

qzStatus qzOSSemaphoreClose(qzOSSemaphore* semaphore) {
  if (semaphore == nullptr) return QZ_SYSCALL_FAILED;
  // No thread may still be waiting, since the mutex and the condition variable go with the object.
  delete semaphore;
  return QZ_OK;
}

qzStatus qzOSSemaphoreRelease(qzOSSemaphore* semaphore) {
  if (semaphore == nullptr) return QZ_SYSCALL_FAILED;
  // Woken under the mutex: the waiter may close the semaphore as soon as it
  // has the count, and must not find this thread still signalling.
  std::lock_guard hold(semaphore->mutex);
  // At the maximum nothing is added: releasing a binary semaphore that already stands at 1 fails.
  if (semaphore->count >= semaphore->maximum) return QZ_SYSCALL_FAILED;
  ++semaphore->count;
  semaphore->available.notify_one();
  return QZ_OK;
}

qzStatus qzOSSemaphoreWait(qzOSSemaphore* semaphore) {
  if (semaphore == nullptr) return QZ_SYSCALL_FAILED;
  std::unique_lock hold(semaphore->mutex);
  // The predicate covers spurious wake-ups and a release that came before the wait.
  semaphore->available.wait(hold, [semaphore] { return semaphore->count > 0; });
  --semaphore->count;
  return QZ_OK;
}
