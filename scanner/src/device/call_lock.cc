/*
 * Gives one thread at a time the lock, in order of arrival. Acquire takes a free lock at once or
 * queues a record and waits; Release passes ownership to the first in the queue. The mutex guards
 * all of this state.
 */
#include "device/call_lock.h"

bool CallLock::Acquire(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> hold(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (depth_ == 0 && first_ == nullptr) {
    owner_ = me;
    depth_ = 1;
    return true;
  }
  Waiter waiter{me};
  (last_ != nullptr ? last_->next : first_) = &waiter;
  last_ = &waiter;
  if (turn_changed_.wait_for(hold, bound, [&] { return waiter.granted; })) return true;
  // Later calls must not wait for this one.
  Leave(&waiter);
  return false;
}

void CallLock::Release() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (--depth_ > 0) return;
  owner_ = {};
  // Handed over at once, so a call that comes meanwhile queues behind it.
  if (Waiter* next = first_) {
    // A granted waiter returns without calling Leave, and its record dies with its stack frame.
    Leave(next);
    next->granted = true;
    owner_ = next->thread;
    depth_ = 1;
    turn_changed_.notify_all();
  }
}

void CallLock::Leave(Waiter* waiter) {
  Waiter* before = nullptr;
  for (Waiter* w = first_; w != waiter; w = w->next) before = w;
  (before != nullptr ? before->next : first_) = waiter->next;
  if (last_ == waiter) last_ = before;
}
