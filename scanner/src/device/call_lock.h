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
#include <set>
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
  // Passes the turn over tickets whose holders stopped waiting.
  void SkipAbandoned();

  std::mutex mutex_;
  std::condition_variable turn_changed_;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;  // the ticket whose turn it is
  std::set<uint64_t> abandoned_;
  std::thread::id owner_;
  int32_t depth_ = 0;
  std::atomic<int32_t> give_way_{0};
};
