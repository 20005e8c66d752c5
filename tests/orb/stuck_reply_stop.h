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
  bool has_left() const { return run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  _Cindral_Transport_RPC_Server& server_;
  std::future<void> run_;
};

inline void ExpectStopEndsTheLoopBeforeTheReplysBound(const LoopOnItsThread& loop,
                                                     std::chrono::milliseconds reply_bound) {
  const auto asked = std::chrono::steady_clock::now();
  loop.server().stop();
  const auto spent = std::chrono::steady_clock::now() - asked;
  EXPECT_TRUE(loop.has_left()) << "stop returned with the loop still in";
  EXPECT_LT(spent, reply_bound / 2) << "the stop waited out the stuck Reply";
}
