#include "page/connection_channel.h"

#include "cindral/connection.h"

#include <algorithm>
#include <new>

namespace {

class ConnectionChannel : public DataChannel {
 public:
  explicit ConnectionChannel(_Cindral_ConnectionRef connection) : connection_(std::move(connection)) {}

  bool Read(uint8_t* into, uint32_t count, uint32_t timeout_ms) override {
    using Clock = _Cindral_Transport_ListeningPoint::Clock;
    uint32_t got = 0;
    // Each arrival may take up to the bound; a device that keeps sending is
    // never cut off for being slow overall.
    while (got < count) {
      const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
      const auto r = connection_->receive(into + got, count - got, 1, deadline);
      if (r.count == 0) return false;
      got += r.count;
    }
    return true;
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
