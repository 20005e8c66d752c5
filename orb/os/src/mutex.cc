#include "os/mutex.h"

#include <cerrno>

TVM_Mutex::TVM_Mutex() {
  // A mutex without its kind (not recursive, not robust) would deadlock or
  // hang where the broker relies on the kind: it counts as not made.
  pthread_mutexattr_t attr;
  valid_ = false;
  if (pthread_mutexattr_init(&attr) != 0) return;
  valid_ = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
           pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 && pthread_mutex_init(&mutex_, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
}

TVM_Mutex::~TVM_Mutex() {
  if (valid_) pthread_mutex_destroy(&mutex_);
}

qzStatus TVM_Mutex::lock() {
  if (!valid_) return QZ_FAILED;
  const int rc = pthread_mutex_lock(&mutex_);
  if (rc == 0) return QZ_OK;
  if (rc == EOWNERDEAD) {
    // The owner died holding it: the lock is ours, the state it guarded is suspect.
    pthread_mutex_consistent(&mutex_);
    return QZ_MUTEX_ABANDONED;
  }
  return QZ_FAILED;
}

qzStatus TVM_Mutex::unlock() {
  if (!valid_) return QZ_FAILED;
  return pthread_mutex_unlock(&mutex_) == 0 ? QZ_OK : QZ_FAILED;
}

bool _Cindral_Counter::next(int32_t* value) {
  TVM_MutexLock hold(&mutex_);
  if (hold.failed() || value == nullptr) return false;
  *value = value_;
  value_ = int32_t(uint32_t(value_) + 1u);
  return true;
}
