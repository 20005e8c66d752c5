// A servant that stops its own server in the middle of a call. The server's
// loop waits for the servant's thread as it ends, so that stop may only ask.
#pragma once
#include "calculator_servant.h"
#include "cindral/transport_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>

namespace servant_stop {

// The servant's next call stops `server`; the future is ready once that
// stop has returned.
inline std::future<void> StopDuringTheNextCall(calculator::Servant& servant, _Cindral_Transport_RPC_Server& server) {
  auto returned = std::make_shared<std::promise<void>>();
  servant.during_call = [&server, returned] {
    server.stop();
    returned->set_value();
  };
  return returned->get_future();
}

// A stop that waits for its own loop is never ended: nothing can be
// checked after it, so the test binary fails at once.
inline void ExpectTheStopReturned(std::future<void>& returned) {
  if (returned.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
  std::fprintf(stderr, "the servant's stop waits for the loop, which waits for the servant\n");
  std::_Exit(1);
}

}  // namespace servant_stop
