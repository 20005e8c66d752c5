// A latched, auto-resetting signal: a signal given while nobody waits is kept
// for the next wait, and each wait that returns 1 consumes it. The GIOP client
// relies on the latch, because a reply is often signalled on the very thread
// that is about to wait for it.
#pragma once
#include "os/mutex.h"

#include <condition_variable>
#include <mutex>

constexpr uint32_t TVM_INFINITE = 0xFFFFFFFFu;

class TVM_CondVar {
 public:
  TVM_CondVar() = default;
  TVM_CondVar(const TVM_CondVar&) = delete;
  TVM_CondVar& operator=(const TVM_CondVar&) = delete;

  // Wakes one waiter, or the next one to wait. 0 on success, 1 on failure.
  int32_t signal();
  // Releases `mutex` (when not null), waits for the signal at most
  // `milliseconds` (TVM_INFINITE: no limit) and takes the mutex again.
  // 1 when signalled; 0 on time-out, after a line on the debugger output.
  int32_t wait(TVM_Mutex* mutex, uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};
