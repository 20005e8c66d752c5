#include "page/connection_channel.h"

#include "cindral/connection.h"

#include <algorithm>
#include <new>

namespace {

class ConnectionChannel : public DataChannel {
 public:
  explicit ConnectionChannel(_Cindral_ConnectionRef connection) : connection_(std::move(connection)) {}

  Arrival Receive(uint8_t* into, uint32_t count, Clock::time_point deadline) override {
    const auto r = connection_->receive(into, count, 1, deadline);
    return {r.count, r.timed_out};
  }

 private:
  _Cindral_ConnectionRef connection_;
};

}  // namespace

std::unique_ptr<DataChannel> NewConnectionChannel(const _Cindral_ConnectionRef& connection) {
  if (connection.is_null()) return nullptr;
  return std::unique_ptr<DataChannel>(new (std::nothrow) ConnectionChannel(connection));
}

uint32_t DiscardArrived(const _Cindral_ConnectionRef& connection, uint32_t most) {
  if (connection.is_null()) return 0;
  uint8_t scratch[4096];
  uint32_t dropped = 0;
  while (dropped < most) {
    // The shortest wait the transports poll for: what has arrived is taken.
    const auto moment = _Cindral_Transport_ListeningPoint::Clock::now() + std::chrono::milliseconds(1);
    const auto r = connection->receive(scratch, std::min<uint32_t>(sizeof scratch, most - dropped), 1, moment);
    if (r.count == 0) break;
    dropped += r.count;
  }
  return dropped;
}
