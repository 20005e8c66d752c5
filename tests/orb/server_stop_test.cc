// Stopping the two servers: a stop that comes before the loop has started
// is not lost, a server that was stopped runs again when asked, and a stop
// cuts short only the loop it waits for.
#include "cindral/run_gate.h"
#include "iiop/server.h"
#include "iiop/transport.h"
#include "usb/server.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Body = std::function<void(_Cindral_Transport_RPC_Server&)>;

struct ServerKind {
  const char* name;
  void (*with_server)(const Body& body);  // a fresh server, for the body
};

const ServerKind kServers[] = {
    {"TCP",
     [](const Body& body) {
       IIOP_Transport::Info transport;
       IIOP_Transport::Server server(transport);
       ASSERT_TRUE(server.set_address("127.0.0.1:0"));
       body(server);
     }},
    {"USB",
     [](const Body& body) {
       UsbIOP_Transport::Server server(
           UsbIOP::Identity{_Cindral_String("Stop"), _Cindral_String("S"), _Cindral_String("1")});
       body(server);
     }},
};

// Runs the server's loop on a thread of its own.
std::future<void> RunLoop(_Cindral_Transport_RPC_Server& server) {
  return std::async(std::launch::async, [&server] { server.run(); });
}

bool Returns(std::future<void>& run, std::chrono::milliseconds within) {
  return run.wait_for(within) == std::future_status::ready;
}

bool ReachesRunning(const _Cindral_Transport_RPC_Server& server) {
  return test_support::WaitUntil([&] { return server.status() == _Cindral_Transport_RPC_Server::kRunning; }, 2s);
}

// Ends a loop that a stop failed to end, so that the test can go on.
void EndForGood(_Cindral_Transport_RPC_Server& server, std::future<void>& run) {
  while (!Returns(run, 10ms)) server.stop();
}

TEST(ServerStop, AStopBeforeTheLoopStartsEndsItAtOnce) {
  for (const ServerKind& kind : kServers) {
    SCOPED_TRACE(kind.name);
    kind.with_server([](_Cindral_Transport_RPC_Server& server) {
      server.stop();
      std::future<void> run = RunLoop(server);
      EXPECT_TRUE(Returns(run, 2s)) << "the stop was lost";
      EndForGood(server, run);
      EXPECT_EQ(server.status(), _Cindral_Transport_RPC_Server::kStopped);
    });
  }
}

TEST(ServerStop, AStoppedServerRunsAgainAfterRepeatedStops) {
  for (const ServerKind& kind : kServers) {
    SCOPED_TRACE(kind.name);
    kind.with_server([](_Cindral_Transport_RPC_Server& server) {
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::future<void> run = RunLoop(server);
        EXPECT_TRUE(ReachesRunning(server));
        server.stop();
        EXPECT_TRUE(Returns(run, 2s));
        server.stop();  // stops the loop that ended: not the next one
        EndForGood(server, run);
      }
    });
  }
}

// A stop whose patience runs out cuts short what holds up the loop it found
// still in. That loop cannot leave while it is being cut short, so what is
// cut short is never a loop that started after it (a USB server's next run
// would lose the devices it opened).
TEST(ServerStop, TheLoopAStopHurriesCannotLeaveMeanwhile) {
  _Cindral_RunGate gate;
  std::atomic<bool> hurrying{false};
  std::atomic<bool> left{false};
  std::thread loop([&] {
    if (!gate.enter()) return;
    // It leaves as soon as it may once the stop hurries it.
    test_support::WaitUntil([&] { return hurrying.load(); }, 10s);
    gate.leave();
    left = true;
  });
  ASSERT_TRUE(test_support::WaitUntil([&] { return gate.running(); }, 10s));
  bool left_while_hurried = false;
  gate.stop([] {}, 0ms, [&] {
    hurrying = true;
    left_while_hurried = test_support::WaitUntil([&] { return left.load(); }, 1s);
  });
  loop.join();
  EXPECT_FALSE(left_while_hurried);
}

}  // namespace
