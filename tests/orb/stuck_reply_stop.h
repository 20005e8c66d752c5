// Stopping a server whose loop is serving a Reply stuck on a peer that
// stopped reading: the stop returns only once the loop has left, and
// without waiting out the Reply's own bound.
#pragma once
#include "cindral/transport_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

// A server's loop on a thread of its own, stopped and waited for at the end
// of the scope, also when a test ends early.
class LoopOnItsThread {
 public:
  explicit LoopOnItsThread(_Cindral_Transport_RPC_Server& server)
      : server_(server), run_(std::async(std::launch::async, [&server] { server.run(); })) {}
  ~LoopOnItsThread() {
    server_.stop();
    run_.wait();
  }
  LoopOnItsThread(const LoopOnItsThread&) = delete;
  LoopOnItsThread& operator=(const LoopOnItsThread&) = delete;

  _Cindral_Transport_RPC_Server& server() const { return server_; }
  // Whether the thread is back from `run` within `within`.
  bool back_within(std::chrono::milliseconds within) const {
    return run_.wait_for(within) == std::future_status::ready;
  }

 private:
  _Cindral_Transport_RPC_Server& server_;
  std::future<void> run_;
};

inline void ExpectStopEndsTheLoopBeforeTheReplysBound(const LoopOnItsThread& loop,
                                                     std::chrono::milliseconds reply_bound) {
  const auto asked = std::chrono::steady_clock::now();
  loop.server().stop();
  const auto spent = std::chrono::steady_clock::now() - asked;
  // Once `run` has left, its thread is back at once; a loop still in stays
  // in for the rest of the Reply's bound.
  EXPECT_TRUE(loop.back_within(reply_bound / 6)) << "stop returned with the loop still in";
  EXPECT_LT(spent, reply_bound / 2) << "the stop waited out the stuck Reply";
}
