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

// Each piece waits for room only until the message's deadline: a peer that
// stops reading fails the flush then, instead of holding the send lock.
bool OutStream::flush() {
  const uint32_t piece = piece_size();
  uint32_t sent = 0;
  bool ok = !connection_->closed();
  while (ok && sent < length_) {
    const uint32_t step = std::min(piece, length_ - sent);
    const uint32_t left = qzMsUntil(deadline());
    ok = left > 0 && qzNetSendWithin(socket_, buffer_ + sent, step, 0, left) == int32_t(step);
    sent += step;
  }
  length_ = 0;
  // What the peer got of the message leaves it out of step: nothing more
  // may follow on the connection.
  if (!ok) connection_->close();
  return ok;
}

}  // namespace IIOP_Transport
