#include "os/mutex.h"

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
}  // namespace

TVM_Mutex::TVM_Mutex() {
  // Owners act on a mutex that could not be made (see created()).
  valid_ = pthread_mutex_init(&mutex_, nullptr) == 0;
}

TVM_Mutex::~TVM_Mutex() {
  if (!valid_) return;
  // Destroyed by its holder: it leaves the holder's list, or the thread's
  // end would let go of freed memory.
  const Holder* owner = owner_.load(std::memory_order_relaxed);
  if (owner != nullptr && owner == &this_thread) {
    unlink(this_thread);
    pthread_mutex_unlock(&mutex_);
  }
  pthread_mutex_destroy(&mutex_);
}

qzStatus TVM_Mutex::lock() {
  if (!valid_) return QZ_FAILED;
  Holder& self = this_thread;
  // Only this thread can have stored its own holder here.
  if (owner_.load(std::memory_order_relaxed) == &self) {
    if (count_ == UINT32_MAX) return QZ_FAILED;
    ++count_;
    return QZ_OK;
  }
  if (pthread_mutex_lock(&mutex_) != 0) return QZ_FAILED;
  owner_.store(&self, std::memory_order_relaxed);
  count_ = 1;
  next_held_ = self.first;
  self.first = this;
  if (!abandoned_) return QZ_OK;
  // The owner ended holding it: the lock is ours, the state it guarded is suspect.
  abandoned_ = false;
  return QZ_MUTEX_ABANDONED;
}

qzStatus TVM_Mutex::unlock() {
  if (!valid_) return QZ_FAILED;
  Holder& self = this_thread;
  if (owner_.load(std::memory_order_relaxed) != &self) return QZ_FAILED;
  if (--count_ != 0) return QZ_OK;
  unlink(self);
  pthread_mutex_unlock(&mutex_);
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
  pthread_mutex_unlock(&mutex_);
}

bool _Cindral_Counter::next(int32_t* value) {
  TVM_MutexLock hold(&mutex_);
  if (hold.failed() || value == nullptr) return false;
  *value = value_;
  value_ = int32_t(uint32_t(value_) + 1u);
  return true;
}
