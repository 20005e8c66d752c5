// The loop of a server's `run` and the `stop` that ends it: `stop` returns
// only once `run` has left (each pass of such a loop is bounded), so the
// server may be destroyed right after it. From the loop's own thread (a
// servant stopping its server) `stop` only asks.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class _Cindral_RunGate {
 public:
  // At the start of `run`.
  void enter() {
    std::lock_guard<std::mutex> hold(mutex_);
    in_run_ = true;
    run_thread_ = std::this_thread::get_id();
    running_ = true;
  }
  // At the very end of `run`. Notified under the mutex: the waiter may
  // destroy the server as soon as it sees the loop gone.
  void leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    in_run_ = false;
    left_.notify_all();
  }
  bool running() const { return running_; }
  // Ends the loop and waits up to `bound` for `run` to leave.
  void stop(std::chrono::milliseconds bound) {
    running_ = false;
    std::unique_lock<std::mutex> hold(mutex_);
    if (!in_run_ || run_thread_ == std::this_thread::get_id()) return;
    left_.wait_for(hold, bound, [this] { return !in_run_; });
  }

 private:
  std::atomic<bool> running_{false};
  std::mutex mutex_;  // in_run_ and run_thread_
  std::condition_variable left_;
  bool in_run_ = false;
  std::thread::id run_thread_;
};
