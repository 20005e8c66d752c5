#include "device/call_lock.h"

bool CallLock::Acquire(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  const uint64_t ticket = next_ticket_++;
  if (!turn_changed_.wait_for(hold, bound, [&] { return serving_ == ticket && depth_ == 0; })) {
    // Later tickets must not wait for this one.
    abandoned_.insert(ticket);
    SkipAbandoned();
    turn_changed_.notify_all();
    return false;
  }
  owner_ = me;
  depth_ = 1;
  return true;
}

void CallLock::Release() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (--depth_ > 0) return;
  owner_ = {};
  ++serving_;
  SkipAbandoned();
  turn_changed_.notify_all();
}

void CallLock::SkipAbandoned() {
  while (depth_ == 0 && abandoned_.erase(serving_) > 0) ++serving_;
}
