#include "giop/message_start.h"

namespace GIOP_Transport {

bool read_message_start(InStream& in, GIOP::MessageHeader& header) {
  uint32_t size = 0;
  if (!in.refill(GIOP::kHeaderSize) || !header.read(in)) return false;
  in.set_byte_order(header.byte_order);
  return in.get_ulong(size) && (size == GIOP::kUnknownSize || in.set_limit(size));
}

}  // namespace GIOP_Transport
