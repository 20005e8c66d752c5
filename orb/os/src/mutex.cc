#include "os/mutex.h"

#include <cerrno>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

// Abandonment is done by the owner itself: each thread lists the mutexes it
// holds, and when the thread ends it lets them go marked as abandoned.
struct TVM_Mutex::Holder {
  TVM_Mutex* first = nullptr;  // the most recently taken first
  Holder() = default;
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    while (first != nullptr) first->abandon(*this);
  }
};

namespace {

thread_local TVM_Mutex::Holder this_thread;

// ThreadSanitizer is told where the mutex is taken and let go, so that it
// sees a lock (ordering, lock-order checks), not the atomic steps inside.
#if defined(__SANITIZE_THREAD__)
constexpr unsigned kSeenTry = __tsan_mutex_try_lock;
constexpr unsigned kSeenTryFailed = __tsan_mutex_try_lock_failed;
void seen_made(void* mutex) { __tsan_mutex_create(mutex, 0); }
void seen_gone(void* mutex) { __tsan_mutex_destroy(mutex, 0); }
void seen_before_lock(void* mutex, unsigned flags) { __tsan_mutex_pre_lock(mutex, flags); }
void seen_locked(void* mutex, unsigned flags) { __tsan_mutex_post_lock(mutex, flags, 0); }
void seen_before_unlock(void* mutex) { __tsan_mutex_pre_unlock(mutex, 0); }
void seen_unlocked(void* mutex) { __tsan_mutex_post_unlock(mutex, 0); }
#else
constexpr unsigned kSeenTry = 1;
constexpr unsigned kSeenTryFailed = 2;
void seen_made(void*) {}
void seen_gone(void*) {}
void seen_before_lock(void*, unsigned) {}
void seen_locked(void*, unsigned) {}
void seen_before_unlock(void*) {}
void seen_unlocked(void*) {}
#endif

}  // namespace

TVM_Mutex::TVM_Mutex() {
  // Owners act on a mutex that could not be made (see created()).
  valid_ = false;
  if (pthread_mutex_init(&park_, nullptr) != 0) return;
  if (pthread_cond_init(&woken_, nullptr) != 0) {
    pthread_mutex_destroy(&park_);
    return;
  }
  valid_ = true;
  seen_made(this);
}

TVM_Mutex::~TVM_Mutex() {
  if (!valid_) return;
  // Destroyed by its holder: it leaves the holder's list, or the thread's
  // end would let go of freed memory.
  const Holder* owner = owner_.load(std::memory_order_relaxed);
  if (owner != nullptr && owner == &this_thread) {
    unlink(this_thread);
    let_go();
  }
  seen_gone(this);
  // A let_go that handed the word on may still be signalling under the park
  // mutex: wait for it to leave before the park goes.
  pthread_mutex_lock(&park_);
  pthread_mutex_unlock(&park_);
  pthread_cond_destroy(&woken_);
  pthread_mutex_destroy(&park_);
}

qzStatus TVM_Mutex::lock() {
  if (!valid_) return QZ_FAILED;
  if (owner_.load(std::memory_order_relaxed) == &this_thread) return lock_again();
  seen_before_lock(this, 0);
  uint32_t free = 0;
  if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
    wait_for_it(nullptr);
  return taken(0);
}

qzStatus TVM_Mutex::lock_within(uint32_t milliseconds) {
  if (!valid_) return QZ_FAILED;
  if (owner_.load(std::memory_order_relaxed) == &this_thread) return lock_again();
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += time_t(milliseconds / 1000u);
  deadline.tv_nsec += long(milliseconds % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  seen_before_lock(this, kSeenTry);
  uint32_t free = 0;
  if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed) &&
      !wait_for_it(&deadline)) {
    seen_locked(this, kSeenTry | kSeenTryFailed);
    return QZ_WAIT_TIMEOUT;
  }
  return taken(kSeenTry);
}

// Only this thread can have stored its own holder as the owner.
qzStatus TVM_Mutex::lock_again() {
  if (count_ == UINT32_MAX) return QZ_FAILED;
  ++count_;
  return QZ_OK;
}

qzStatus TVM_Mutex::taken(unsigned seen_flags) {
  seen_locked(this, seen_flags);
  Holder& self = this_thread;
  owner_.store(&self, std::memory_order_relaxed);
  count_ = 1;
  next_held_ = self.first;
  self.first = this;
  if (!abandoned_) return QZ_OK;
  // The owner ended holding it: the lock is ours, the state it guarded is suspect.
  abandoned_ = false;
  return QZ_MUTEX_ABANDONED;
}

bool TVM_Mutex::wait_for_it(const timespec* deadline) {
  // Marked 2 under the park mutex before sleeping: the holder's let_go sees
  // the mark and wakes a sleeper, which it can only reach once asleep.
  pthread_mutex_lock(&park_);
  bool got = true;
  for (;;) {
    uint32_t state = state_.load(std::memory_order_relaxed);
    if (state == 0) {
      // Taken as 2: another locker may still sleep and needs waking later.
      if (state_.compare_exchange_weak(state, 2, std::memory_order_acquire, std::memory_order_relaxed)) break;
      continue;
    }
    if (state == 1 && !state_.compare_exchange_weak(state, 2, std::memory_order_relaxed, std::memory_order_relaxed))
      continue;
    if (deadline == nullptr) {
      pthread_cond_wait(&woken_, &park_);
    } else if (pthread_cond_clockwait(&woken_, &park_, CLOCK_MONOTONIC, deadline) == ETIMEDOUT) {
      // A wake-up meant for another sleeper may have come with the time-out:
      // it is passed on. The mark stays; the holder only wakes nobody.
      pthread_cond_signal(&woken_);
      got = false;
      break;
    }
  }
  pthread_mutex_unlock(&park_);
  return got;
}

void TVM_Mutex::let_go() {
  seen_before_unlock(this);
  // Not waited for: let go in one step, and nothing of the mutex is touched
  // after it (the next holder may destroy it at once).
  uint32_t held = 1;
  if (!state_.compare_exchange_strong(held, 0, std::memory_order_release, std::memory_order_relaxed)) {
    // Let go only under the park mutex, which the destructor waits for: a
    // locker that takes it in between and destroys it cannot pull the park
    // away from under this signal. Sleepers cannot mark it again meanwhile.
    pthread_mutex_lock(&park_);
    state_.store(0, std::memory_order_release);
    pthread_cond_signal(&woken_);
    pthread_mutex_unlock(&park_);
  }
  seen_unlocked(this);
}

qzStatus TVM_Mutex::unlock() {
  if (!valid_) return QZ_FAILED;
  Holder& self = this_thread;
  if (owner_.load(std::memory_order_relaxed) != &self) return QZ_FAILED;
  if (--count_ != 0) return QZ_OK;
  unlink(self);
  let_go();
  return QZ_OK;
}

void TVM_Mutex::unlink(Holder& holder) {
  // Mutexes are mostly let go in the reverse order of taking.
  TVM_Mutex** link = &holder.first;
  while (*link != this) link = &(*link)->next_held_;
  *link = next_held_;
  next_held_ = nullptr;
  count_ = 0;
  owner_.store(nullptr, std::memory_order_relaxed);
}

void TVM_Mutex::abandon(Holder& holder) {
  unlink(holder);
  abandoned_ = true;
  let_go();
}

bool _Cindral_Counter::next(int32_t* value) {
  TVM_MutexLock hold(&mutex_);
  if (hold.failed() || value == nullptr) return false;
  *value = value_;
  value_ = int32_t(uint32_t(value_) + 1u);
  return true;
}
