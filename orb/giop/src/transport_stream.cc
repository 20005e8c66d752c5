#include "giop/transport_stream.h"

#include "os/timeouts.h"

#include <algorithm>
#include <new>

namespace GIOP_Transport {

InStream::InStream(uint16_t capacity)
    : CDR::InStream(0, nullptr), storage_(new (std::nothrow) uint8_t[capacity]) {
  capacity_ = storage_ != nullptr ? capacity : 0;
}

bool InStream::set_limit(uint32_t size) {
  if (size > kMaxMessageSize) return false;
  message_end_ = position() + size;
  return true;
}

std::optional<uint32_t> InStream::remaining() const {
  if (!end_known()) return std::nullopt;
  return message_end_ - position();
}

bool InStream::refill(uint32_t count) {
  count = std::min<uint32_t>(count, 0xFFFF);
  uint32_t target = 0;
  if (end_known()) {
    const uint32_t left = message_end_ - position();
    if (count > left) return false;
    target = std::min<uint32_t>(left, capacity_);
  } else {
    target = std::min<uint32_t>(count, capacity_);
  }
  const uint32_t kept = keep_unread(storage_.get());
  const uint32_t wanted = std::min(count, target);
  if (kept < wanted) {
    const int32_t got = read(storage_.get() + kept, target - kept, wanted - kept);
    if (got > 0) limit_ += uint32_t(got);
    if (buffered() < wanted) peer_failed_ = true;
  }
  return buffered() >= wanted;
}

bool InStream::skip_to_end() {
  if (!end_known()) return false;
  while (position() < message_end_) {
    if (buffered() == 0 && (!refill(std::min<uint32_t>(message_end_ - position(), capacity_)) ||
                            buffered() == 0))
      return false;
    const uint32_t drop = std::min(buffered(), message_end_ - position());
    index_ += drop;
    position_ += drop;
  }
  return true;
}

ConnectionInStream::ConnectionInStream(_Cindral_Transport_ListeningPoint* connection, uint16_t capacity)
    : InStream(capacity), connection_(connection) {}

int32_t ConnectionInStream::read(uint8_t* into, uint32_t maximum, uint32_t minimum) {
  timed_out_ = false;
  if (connection_.is_null() || maximum == 0) return 0;
  const _Cindral_Transport_ListeningPoint::Received got = connection_->receive(
      into, maximum, minimum, deadline_, std::chrono::milliseconds(qzTimeoutMs(qzTimeout::DeviceRead)));
  timed_out_ = got.timed_out;
  return int32_t(got.count);
}

}  // namespace GIOP_Transport
