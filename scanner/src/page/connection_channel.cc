/*
 * Adapts a broker connection to the page reader's data channel, handing each read and its deadline
 * on to the connection.
 */
#include "page/connection_channel.h"

#include "cindral/connection.h"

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
  // The non-throwing new turns a failed allocation into a null result, the same as for a null
  // connection.
  return std::unique_ptr<DataChannel>(new (std::nothrow) ConnectionChannel(connection));
}
