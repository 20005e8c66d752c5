#include "giop/message_start.h"

#include "cindral/connection.h"
#include "os/timeouts.h"

#include <cstring>
#include <memory>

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

// A message begins "GIOP"; what begins otherwise is offered to the reader
// of foreign frames, one frame at a time.
bool pass_foreign_frames(_Cindral_Transport_ListeningPoint& connection, _Cindral_Transport_ListeningPoint::Deadline look_until,
                         _Cindral_Transport_ListeningPoint::Deadline frame_deadline) {
  const std::shared_ptr<_Cindral_ForeignFrames> frames = connection.foreign_frames();
  if (!frames) return true;
  static constexpr uint8_t kMagic[4] = {'G', 'I', 'O', 'P'};
  const std::chrono::milliseconds patience(qzTimeoutMs(qzTimeout::DeviceRead));
  for (;;) {
    const _Cindral_Transport_ListeningPoint::View view = connection.lend(sizeof kMagic, look_until, patience);
    if (view.octets == nullptr) return true;  // nothing yet: the message's own read says the rest
    const bool frame = view.count >= sizeof kMagic && std::memcmp(view.octets, kMagic, sizeof kMagic) != 0;
    connection.settle(0);
    if (!frame) return true;
    if (!frames->pass(connection, frame_deadline)) return false;
  }
}

}  // namespace GIOP_Transport
