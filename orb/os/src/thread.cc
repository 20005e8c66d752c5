/*
 * Starts detached threads, optionally at a changed nice value, and builds a joinable handle on top
 * of them. Because a detached thread can't be joined by the system, join waits on a semaphore in a
 * Record that the handle and the running thread share by reference count; whichever lets go last
 * frees it. A thread started through TVM_Thread passes from run_launch to run_thread_record and
 * then to the caller's function.
 */
#include "os/thread.h"

#include "os/semaphore.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <new>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

struct TVM_Thread::Record {
  int32_t exit_code = 0;
  qzOSSemaphore* completed = nullptr;  // released once when the function returns
  TVM_ThreadFunction function = nullptr;
  void* argument = nullptr;
  std::atomic<int32_t> references{1};  // the handle's and the thread's

  void drop() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    qzOSSemaphoreClose(completed);
    delete this;
  }
};

namespace {

constexpr int kNiceStep = 5;

struct Launch {
  void (*entry)(void*);
  void* argument;
  int nice_value;
  bool adjust;
  std::promise<bool> adjusted;  // told only when the priority is to change
};

void* run_launch(void* raw) {
  Launch* launch = static_cast<Launch*>(raw);
  if (launch->adjust) {
    // On Linux the nice value belongs to the thread; who = 0 names this one.
    const bool ok = setpriority(PRIO_PROCESS, 0, launch->nice_value) == 0;
    launch->adjusted.set_value(ok);
  }
  void (*entry)(void*) = launch->entry;
  void* argument = launch->argument;
  delete launch;
  entry(argument);
  return nullptr;
}

void run_thread_record(void* raw) {
  TVM_Thread::Record* record = static_cast<TVM_Thread::Record*>(raw);
  record->exit_code = record->function(record->argument);
  // The exit code is written before the release, so a joiner woken by it reads the final value.
  // The thread's own reference keeps the semaphore alive during the call.
  qzOSSemaphoreRelease(record->completed);
  record->drop();
}

}  // namespace

qzStatus qzOSThreadCreate(int32_t priority, void (*entry)(void*), void* argument) {
  if (entry == nullptr) return QZ_FAILED;
  priority = std::clamp(priority, -2, 2);
  Launch* launch = nullptr;
  try {
    launch = new Launch{entry, argument, 0, priority != 0, {}};  // the promise allocates too
  } catch (const std::bad_alloc&) {
    return QZ_FAILED;
  }
  std::future<bool> adjusted;
  if (launch->adjust) {
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    // From nice 0, priority 2 gives -10 and priority -2 gives 10; the clamp keeps to the range
    // Linux allows.
    launch->nice_value = std::clamp(current - kNiceStep * priority, -20, 19);
    // Taken before the thread exists, because run_launch deletes the launch and it can't be
    // touched after a successful pthread_create.
    adjusted = launch->adjusted.get_future();
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run_launch, launch);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete launch;
    return QZ_FAILED;
  }
  // Waits for the new thread's answer. With QZ_PRIORITY_NOT_SET the thread is running all the
  // same, so the argument must stay valid.
  if (adjusted.valid() && !adjusted.get()) return QZ_PRIORITY_NOT_SET;
  return QZ_OK;
}

TVM_Thread& TVM_Thread::operator=(TVM_Thread&& other) noexcept {
  if (this != &other) {
    release();
    record_ = other.record_;
    other.record_ = nullptr;
  }
  return *this;
}

qzStatus TVM_Thread::start(TVM_ThreadFunction function, void* argument) {
  release();
  if (function == nullptr) return QZ_FAILED;
  Record* record = new (std::nothrow) Record;
  if (record == nullptr) return QZ_FAILED;
  if (qzOSSemaphoreCreate(&record->completed, 0, false) != QZ_OK) {
    delete record;
    return QZ_FAILED;
  }
  record->function = function;
  record->argument = argument;
  record->references.store(2);  // the handle and the thread
  if (qzOSThreadCreate(0, run_thread_record, record) != QZ_OK) {
    // No thread took up its reference, so the one drop below must free the record.
    record->references.store(1);
    record->drop();
    return QZ_FAILED;
  }
  record_ = record;
  return QZ_OK;
}

qzStatus TVM_Thread::join(int32_t* exit_code) {
  if (record_ == nullptr) return QZ_OK;
  qzOSSemaphoreWait(record_->completed);
  qzOSSemaphoreRelease(record_->completed);  // so that later joins return too
  if (exit_code != nullptr) *exit_code = record_->exit_code;
  return QZ_OK;
}

// Neither stops the thread nor waits for it; a running one goes on with its own reference.
void TVM_Thread::release() {
  if (record_ == nullptr) return;
  record_->drop();
  record_ = nullptr;
}

uint32_t qzOSThreadDelay(double seconds) {
  // Written this way round so that NaN is refused along with negative values.
  if (!(seconds >= 0.0)) return 0xFFFFFFFFu;
  constexpr double kLongest = 1e9;  // keeps the duration representable
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, kLongest)));
  return 0;
}
