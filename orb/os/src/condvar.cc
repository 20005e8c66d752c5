#include "os/condvar.h"

#include "platform/debug_output.h"

#include <chrono>

int32_t TVM_CondVar::signal() {
  // Woken under the mutex: the waiter may end the condition variable's life
  // as soon as it sees the signal.
  std::lock_guard hold(mutex_);
  signalled_ = true;
  changed_.notify_one();
  return 0;
}

int32_t TVM_CondVar::wait(TVM_Mutex* mutex, uint32_t milliseconds) {
  if (mutex != nullptr) mutex->unlock();
  bool fired;
  {
    std::unique_lock hold(mutex_);
    const auto signalled = [this] { return signalled_; };
    if (milliseconds == TVM_INFINITE) {
      changed_.wait(hold, signalled);
      fired = true;
    } else {
      fired = changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), signalled);
    }
    if (fired) signalled_ = false;
  }
  if (mutex != nullptr) mutex->lock();
  if (!fired) OutputDebugStringA("*** TVM_CondVar::wait() returns FALSE\n");
  return fired ? 1 : 0;
}
