// One call at a time on a device client. Host threads that share a session
// (a PROCESS lock) take turns in the order they came; a call waits for its
// turn at most as long as the device may take to answer one read, and is
// refused after that. A call that ends the page (a stop, an unlock, a close)
// first asks the reader in front of it to give way: the reader stops at its
// next packet boundary, waiting or not, and gives up a packet under way that
// does not come whole within a second.
#pragma once
#include "page/give_way.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CallLock final : public GiveWayQuery {
 public:
  // True once it is the caller's turn; false when the turn did not come
  // within `bound`. A thread that already holds the lock holds it once more.
  bool Acquire(std::chrono::milliseconds bound);
  void Release();

  // Asks the call in progress to give way (see above), until withdrawn.
  void AskToGiveWay() { give_way_.fetch_add(1, std::memory_order_release); }
  void WithdrawGiveWay() { give_way_.fetch_sub(1, std::memory_order_release); }
  bool GiveWayAsked() const override { return give_way_.load(std::memory_order_acquire) > 0; }

 private:
  // A call waiting for its turn. It lives on the waiting thread's stack, so
  // that queueing allocates nothing and cannot fail.
  struct Waiter {
    std::thread::id thread;
    Waiter* next = nullptr;
    bool granted = false;  // the turn was handed to it
  };
  void Leave(Waiter* waiter);

  std::mutex mutex_;
  std::condition_variable turn_changed_;
  Waiter* first_ = nullptr;  // the waiters in the order they came
  Waiter* last_ = nullptr;
  std::thread::id owner_;
  int32_t depth_ = 0;
  std::atomic<int32_t> give_way_{0};
};
