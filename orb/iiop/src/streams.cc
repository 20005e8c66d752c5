#include "iiop/streams.h"

#include "iiop/connection.h"

#include <algorithm>

namespace IIOP_Transport {

uint32_t read_timeout_ms() { return qzTimeoutMs(qzTimeout::DeviceRead); }
void set_read_timeout_ms(uint32_t milliseconds) { qzSetTimeoutMs(qzTimeout::DeviceRead, milliseconds); }

InStream::InStream(ListeningPoint* connection) : GIOP_Transport::ConnectionInStream(connection) {}

OutStream::OutStream(ListeningPoint* connection)
    : GIOP_Transport::OutStream(kStreamCapacity, kStreamCapacity, storage_),
      connection_(connection),
      socket_(connection->socket()) {}

bool OutStream::flush() {
  const uint32_t piece = piece_size();
  uint32_t sent = 0;
  bool ok = !connection_->closed();
  while (ok && sent < length_) {
    const uint32_t step = std::min(piece, length_ - sent);
    ok = qzNetSend(socket_, buffer_ + sent, step, 0) == int32_t(step);
    sent += step;
  }
  length_ = 0;
  return ok;
}

}  // namespace IIOP_Transport
