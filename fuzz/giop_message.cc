// Fuzz target for the GIOP message reader: the input is what a peer sends on
// a connection, one message after the other. Each is read as a client reads
// it: the header, its byte order and size, then a Request or Reply header,
// and the rest skipped to a known end; a message of unknown end that was not
// read to its last octet stops the connection, as the client stops it.
#include "giop/message.h"
#include "giop/message_start.h"
#include "giop/transport_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr int kMaxMessages = 64;

// Hands out the input in pieces of 1 to 3 octets, as a slow peer would.
class Peer : public GIOP_Transport::InStream {
 public:
  Peer(const uint8_t* data, size_t size) : GIOP_Transport::InStream(4096), data_(data), size_(size) {}

  int32_t read(uint8_t* into, uint32_t maximum, uint32_t minimum) override {
    uint32_t got = 0;
    while (got < std::max<uint32_t>(minimum, 1) && next_ < size_) {
      const size_t piece = std::min<size_t>({size_t(1 + next_ % 3), size_ - next_, size_t(maximum - got)});
      std::memcpy(into + got, data_ + next_, piece);
      next_ += piece;
      got += uint32_t(piece);
    }
    return int32_t(got);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

volatile uint32_t sink;

// One message; false when the connection cannot go on.
bool read_message(const uint8_t* data, size_t size, size_t& offset) {
  // Each message gets a stream of its own over what is left.
  Peer in(data + offset, size - offset);
  GIOP::MessageHeader header;
  if (!GIOP_Transport::read_message_start(in, header)) return false;
  bool whole = false;
  if (header.message_type == GIOP::Reply || header.message_type == GIOP::LocateReply) {
    GIOP::ReplyHeader reply;
    whole = reply.read(in);
    sink = reply.request_id ^ reply.reply_status ^ reply.service_context.length();
  } else if (header.message_type == GIOP::Request) {
    GIOP::RequestHeader request;
    whole = request.read(in);
    sink = request.request_id ^ request.object_key.length() ^ uint32_t(request.operation.length());
  }
  if (in.end_known()) {
    if (!in.skip_to_end()) return false;
  } else if (!whole) {
    return false;
  }
  offset += in.position();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  size_t offset = 0;
  for (int i = 0; i < kMaxMessages && offset < size; ++i)
    if (!read_message(data, size, offset)) break;
  return 0;
}
