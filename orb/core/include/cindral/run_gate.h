// The loop of a server's `run` and the `stop` that ends it: `stop` returns
// only once `run` has left (each pass of such a loop is bounded), so the
// server may be destroyed right after it. From the loop's own thread (a
// servant stopping its server) `stop` only asks. A `stop` that comes before
// the server's loop has ever started is kept: that loop returns at once (a
// caller that starts `run` on a thread and stops it at once is not left with
// a loop nobody ends). Once a loop has been stopped, a further `stop` is a
// stop of that loop, and changes nothing.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class _Cindral_RunGate {
 public:
  // At the start of `run`: false when a stop came first (the run returns
  // at once, without calling `leave`).
  bool enter() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stop_pending_) {
      stop_pending_ = false;
      stopped_ = true;
      return false;
    }
    in_run_ = true;
    run_thread_ = std::this_thread::get_id();
    running_ = true;
    return true;
  }
  // At the very end of `run`. Notified under the mutex: the waiter may
  // destroy the server as soon as it sees the loop gone.
  void leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = false;
    in_run_ = false;
    stopped_ = true;
    left_.notify_all();
  }
  bool running() const { return running_; }
  // Ends the loop (or the first loop, when none has started yet) and waits
  // up to `bound` for `run` to leave. `wake` (which must not block) wakes
  // the loop's wait; it is called once the loop would see the stop.
  template <typename Wake>
  void stop(std::chrono::milliseconds bound, Wake wake) {
    std::unique_lock<std::mutex> hold(mutex_);
    running_ = false;
    wake();
    if (!in_run_) {
      if (!stopped_) stop_pending_ = true;
      return;
    }
    if (run_thread_ == std::this_thread::get_id()) return;
    left_.wait_for(hold, bound, [this] { return !in_run_; });
  }
  void stop(std::chrono::milliseconds bound) {
    stop(bound, [] {});
  }

 private:
  std::atomic<bool> running_{false};
  std::mutex mutex_;  // everything below
  std::condition_variable left_;
  bool in_run_ = false;
  bool stop_pending_ = false;  // a stop before any loop started
  bool stopped_ = false;       // a loop has run (or been stopped before it ran)
  std::thread::id run_thread_;
};
