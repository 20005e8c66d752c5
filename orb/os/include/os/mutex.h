// The broker's mutex: recursive (an owner may lock again; each lock needs its
// unlock) and robust (a lock whose owner thread ended while holding it is
// handed to the next locker with QZ_MUTEX_ABANDONED), as a Win32 mutex is.
#pragma once
#include "os/status.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <ctime>

class TVM_Mutex {
 public:
  TVM_Mutex();
  ~TVM_Mutex();
  TVM_Mutex(const TVM_Mutex&) = delete;
  TVM_Mutex& operator=(const TVM_Mutex&) = delete;

  // False when the system could not make the mutex; every lock then fails,
  // and its owner must not be used (owners report it as their own failure).
  bool created() const { return valid_; }

  // QZ_OK, or QZ_MUTEX_ABANDONED (the lock is then held); QZ_FAILED when the
  // mutex was not made or cannot be taken.
  qzStatus lock();
  // The same, waiting at most `milliseconds` for another holder to let go:
  // QZ_WAIT_TIMEOUT then, and the mutex is not held.
  qzStatus lock_within(uint32_t milliseconds);
  // QZ_OK, or QZ_FAILED when the caller does not hold the mutex.
  qzStatus unlock();

  // The mutexes one thread holds; its end hands each on as abandoned.
  struct Holder;

 private:
  qzStatus lock_again();
  qzStatus taken(unsigned seen_flags);
  // Sleeps until the mutex is free and takes it; false when `deadline`
  // (CLOCK_MONOTONIC; null: none) passed first.
  bool wait_for_it(const timespec* deadline);
  void let_go();
  void unlink(Holder& holder);
  void abandon(Holder& holder);

  // Taken with one atomic step when free; owner and count are kept here.
  // Far cheaper than the system's recursive robust kind on every lock.
  std::atomic<uint32_t> state_{0};  // 0 free, 1 held, 2 held and maybe waited for
  std::atomic<const Holder*> owner_{nullptr};  // written only by the holder
  uint32_t count_ = 0;                          // the rest only by the holder
  bool abandoned_ = false;
  TVM_Mutex* next_held_ = nullptr;  // the owner's list of held mutexes
  // Where a locker that finds it held sleeps until it is let go.
  pthread_mutex_t park_;
  pthread_cond_t woken_;
  bool valid_;
};

// Holds a mutex for a scope; a null mutex is skipped. A lock that failed is
// not undone at the end: that would give up a hold of an outer scope.
class TVM_MutexLock {
 public:
  explicit TVM_MutexLock(TVM_Mutex* mutex) : mutex_(mutex) {
    if (mutex_ != nullptr && mutex_->lock() == QZ_FAILED) {
      mutex_ = nullptr;
      failed_ = true;
    }
  }
  ~TVM_MutexLock() {
    if (mutex_ != nullptr) mutex_->unlock();
  }
  // The mutex could not be taken: the scope is not guarded.
  bool failed() const { return failed_; }
  TVM_MutexLock(const TVM_MutexLock&) = delete;
  TVM_MutexLock& operator=(const TVM_MutexLock&) = delete;

 private:
  TVM_Mutex* mutex_;
  bool failed_ = false;
};

// A counter read and advanced under its own mutex.
class _Cindral_Counter {
 public:
  explicit _Cindral_Counter(int32_t start) : value_(start) {}
  // The current value into `value`; the counter moves on by one (wrapping).
  // False, and nothing moves, when its mutex could not be made or taken:
  // unguarded, two threads could be given one value.
  bool next(int32_t* value);

 private:
  TVM_Mutex mutex_;
  int32_t value_;
};
