// The loop of a server's `run` and the `stop` that ends it: `stop` returns
// only once `run` has left (each pass of such a loop, and its end, is
// bounded), so the server may be destroyed right after it. From a thread
// the loop waits for as it ends (its own, a connection's reader, the worker
// of a servant stopping its server) `stop` only asks. A `stop` that
// comes before the server's loop has ever started is kept: that loop returns
// at once (a caller that starts `run` on a thread and stops it at once is
// not left with a loop nobody ends). Once a loop has been stopped, a further
// `stop` is a stop of that loop, and changes nothing.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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
    serving_ = this;
    running_ = true;
    return true;
  }
  // At the very end of `run`. Notified under the mutex: the waiter may
  // destroy the server as soon as it sees the loop gone.
  void leave() {
    std::lock_guard<std::mutex> hold(mutex_);
    serving_ = nullptr;
    running_ = false;
    in_run_ = false;
    stopped_ = true;
    ++loops_left_;
    left_.notify_all();
  }
  bool running() const { return running_; }
  // The gate whose loop the calling thread serves, or null. A thread that
  // the loop waits for marks itself for its time with `Serving`: the
  // loop's own thread from `enter` to `leave`; a connection's reader and a
  // request's worker with the gate of the thread that started them.
  static const _Cindral_RunGate* serving() { return serving_; }
  class Serving {
   public:
    explicit Serving(const _Cindral_RunGate* gate) : before_(serving_) { serving_ = gate; }
    ~Serving() { serving_ = before_; }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

   private:
    const _Cindral_RunGate* before_;
  };
  // Ends the loop (or the first loop, when none has started yet) and waits
  // for `run` to leave. `wake` (which must not block) wakes the loop's
  // wait; it is called once the loop would see the stop. When the loop is
  // still in after `patience`, `hurry` cuts short what holds it up, and the
  // wait goes on. Both are called under the gate's lock, so that the loop
  // `hurry` reaches is the one found still in (it cannot leave meanwhile,
  // nor a next one start): neither may block, nor wait for the loop.
  template <typename Wake, typename Hurry>
  void stop(Wake wake, std::chrono::milliseconds patience, Hurry hurry) {
    std::unique_lock<std::mutex> hold(mutex_);
    running_ = false;
    wake();
    if (!in_run_) {
      if (!stopped_) stop_pending_ = true;
      return;
    }
    if (serving_ == this) return;  // the loop waits for this thread: waiting here would be for ever
    // The loop that runs now: one started after it has left is not ours to wait for.
    const uint64_t ours = loops_left_;
    const auto gone = [&] { return loops_left_ != ours; };
    if (left_.wait_for(hold, patience, gone)) return;
    hurry();
    left_.wait(hold, gone);
  }
  void stop() {
    stop([] {}, std::chrono::milliseconds::zero(), [] {});
  }

 private:
  std::atomic<bool> running_{false};
  std::mutex mutex_;  // everything below
  std::condition_variable left_;
  bool in_run_ = false;
  bool stop_pending_ = false;  // a stop before any loop started
  bool stopped_ = false;       // a loop has run (or been stopped before it ran)
  uint64_t loops_left_ = 0;    // loops that have left
  static inline thread_local const _Cindral_RunGate* serving_ = nullptr;
};
