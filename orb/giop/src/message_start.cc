#include "giop/message_start.h"

namespace GIOP_Transport {

// The twelve octets are had at once and the fixed fields read where they lie.
bool read_message_start(InStream& in, GIOP::MessageHeader& header) {
  uint32_t size = 0;
  if (!in.refill(GIOP::kHeaderSize)) return false;
  const uint8_t* fixed = in.take(8);
  if (fixed == nullptr || !header.parse(fixed)) return false;
  in.set_byte_order(header.byte_order);
  return in.get_ulong(size) && (size == GIOP::kUnknownSize || in.set_limit(size));
}

}  // namespace GIOP_Transport
