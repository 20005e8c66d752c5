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
  // What is already buffered past the end belongs to the next message.
  if (buffered() > size) limit_ = index_ + size;
  return true;
}

bool InStream::refill(uint32_t count) {
  count = std::min<uint32_t>(count, 0xFFFF);
  const std::optional<uint32_t> left = remaining();
  if (left && count > *left) return false;
  const uint32_t wanted = std::min<uint32_t>(count, capacity_);
  if (buffered() < wanted) fill(wanted, left);
  if (buffered() < wanted) peer_failed_ = true;
  return buffered() >= wanted;
}

// With a known end, as much of the rest as fits; without one, exactly what
// was asked for: octets past the message are not the stream's to take.
void InStream::fill(uint32_t wanted, std::optional<uint32_t> left) {
  if (storage_ == nullptr) return;
  const uint32_t most = left ? std::min<uint32_t>(*left, capacity_) : wanted;
  const uint32_t kept = keep_unread(storage_.get());
  const int32_t got = read(storage_.get() + kept, most - kept, wanted - kept);
  if (got > 0) limit_ += uint32_t(got);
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

ConnectionInStream::ConnectionInStream(_Cindral_Transport_ListeningPoint* connection)
    : InStream(uint16_t(CDR::kMaxRefill), Borrowing{}), connection_(connection), counted_(connection) {}

ConnectionInStream::ConnectionInStream(_Cindral_Transport_ListeningPoint* connection, Held)
    : InStream(uint16_t(CDR::kMaxRefill), Borrowing{}), connection_(connection) {}

ConnectionInStream::~ConnectionInStream() { give_back(); }

void ConnectionInStream::give_back() {
  if (borrowing_) connection_->settle(index_);
  borrowing_ = false;
  buffer_ = nullptr;
  index_ = limit_ = 0;
}

// Everything the connection holds is read in place, up to the end of the
// message when it is known (what is read past a message of unknown end is
// given back); more is waited for only when fewer than `wanted` are there.
void ConnectionInStream::fill(uint32_t wanted, std::optional<uint32_t> left) {
  timed_out_ = false;
  give_back();
  if (connection_ == nullptr) return;
  const _Cindral_Transport_ListeningPoint::View view =
      connection_->lend(wanted, deadline_, qzDeviceReadBound());
  timed_out_ = view.timed_out;
  borrowing_ = view.octets != nullptr;
  buffer_ = view.octets;
  limit_ = left ? std::min(view.count, *left) : view.count;
}

void OutStream::begin_message() {
  restart();
  deadline_ = qzDeviceReadDeadline();
}

void set_deadline(CDR::OutStream& out, OutStream::Deadline deadline) {
  if (auto* ours = static_cast<OutStream*>(out.cast(OutStream::class_id()))) ours->set_deadline(deadline);
}

}  // namespace GIOP_Transport
