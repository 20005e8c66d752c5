#include "page/scan_packet_reader.h"

#include "cdr/cdr_stream.h"
#include "scan/constants.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

// A marker is the sender's own, save one: a packet never begins as a broker
// message does.
constexpr uint8_t kBrokerMagic[4] = {'G', 'I', 'O', 'P'};
// The orientations a packet may name, from the service's first to its last.
constexpr uint32_t kFirstOrientation = ORIENTATION_NORMAL, kLastOrientation = ORIENTATION_VERT_INVERT;

// A CDR stream over one packet: it reads exactly the octets asked for, so
// nothing of the next packet is taken from the channel. Alignment counts
// from the packet's first octet; every packet starts at a multiple of 4 of
// the page's data, so that is the page's alignment too.
class PacketStream : public CDR::InStream {
 public:
  PacketStream(DataChannel& channel, uint32_t timeout_ms, uint32_t cap)
      : CDR::InStream(0, storage_), channel_(channel), timeout_ms_(timeout_ms), cap_(cap) {}

  bool refill(uint32_t count) override {
    const uint32_t kept = keep_unread(storage_);
    if (count <= kept) return true;
    const uint32_t wanted = std::min<uint32_t>(count, sizeof storage_) - kept;
    // The first octet alone, so that a channel that gave nothing is known
    // to be where a packet begins.
    const uint32_t first = started_ ? 0 : 1;
    if (first != 0 && !channel_.Read(storage_ + kept, first, timeout_ms_)) return false;
    started_ = true;
    if (wanted > first && !channel_.Read(storage_ + kept + first, wanted - first, timeout_ms_)) return false;
    limit_ = kept + wanted;
    return true;
  }

  // The device's lengths are checked against the packet cap before anything
  // is sized by them.
  std::optional<uint32_t> remaining() const override { return cap_ > position() ? cap_ - position() : 0; }

  bool started() const { return started_; }

  // `count` octets straight from the channel into `into`: a packet's image
  // data is large, and staging it here would copy each octet once more.
  bool read_through(uint8_t* into, uint32_t count) {
    const uint32_t held = std::min(count, buffered());
    if (held > 0 && !get_octets(into, held)) return false;
    if (count == held) return true;
    if (!channel_.Read(into + held, count - held, timeout_ms_)) return false;
    started_ = true;
    position_ += count - held;
    return true;
  }

 private:
  DataChannel& channel_;
  const uint32_t timeout_ms_;
  const uint32_t cap_;
  bool started_ = false;
  uint8_t storage_[CDR::kMaxRefill + 1];
};

bool IsFlag(uint8_t octet) { return octet <= 1; }

PacketReadResult ReadBody(PacketStream& in, const ScanPacketLimits& limits, ScanPacketData& out,
                          const PacketPlace& place) {
  uint32_t count = 0;
  if (!in.get_ulong(count)) return PacketReadResult::kPacket;
  const std::optional<uint32_t> left = in.remaining();
  if (count > limits.max_buffer || (left && count > *left)) return PacketReadResult::kOutOfStep;
  uint8_t* into = nullptr;
  if (place.into != nullptr && count != 0 && count <= place.room) {
    into = place.into;
    out.placed = count;
  } else {
    try {
      // A larger packet's room is made afresh, not next to the old.
      if (count > out.buffer.capacity()) PacketOctets().swap(out.buffer);
      out.buffer.resize(count);
    } catch (const std::bad_alloc&) {
      return PacketReadResult::kPacket;
    }
    into = out.buffer.data();
  }
  uint8_t end_of_page = 0, cancelled = 0, end_of_job = 0;
  if (!in.read_through(into, count) || !in.get_ulong(out.imageOrientation))
    return PacketReadResult::kPacket;
  if (out.imageOrientation < kFirstOrientation || out.imageOrientation > kLastOrientation)
    return PacketReadResult::kOutOfStep;
  if (!in.get_ulong(out.stitchOrientation) || !in.get_octet(end_of_page) || !in.get_octet(cancelled) ||
      !in.get_octet(end_of_job))
    return PacketReadResult::kPacket;
  if (!IsFlag(end_of_page) || !IsFlag(cancelled) || !IsFlag(end_of_job)) return PacketReadResult::kOutOfStep;
  out.endOfPage = end_of_page != 0;
  out.jobCancelled = cancelled != 0;
  out.endOfJob = end_of_job != 0;
  return in.get_ulong(out.totalLines) ? PacketReadResult::kOk : PacketReadResult::kPacket;
}

}  // namespace

PacketReadResult ReadScanPacket(DataChannel& channel, const ScanPacketLimits& limits, ScanPacketData& out,
                                PacketPlace place) {
  PacketOctets room = std::move(out.buffer);
  room.clear();
  out = ScanPacketData{};
  out.buffer = std::move(room);
  // Marker, order octet, three pad octets, the buffer count, the buffer, and
  // 13 more octets: the cap covers the whole packet.
  const uint32_t cap = limits.max_buffer > UINT32_MAX - 64 ? UINT32_MAX : limits.max_buffer + 64;
  auto in = std::unique_ptr<PacketStream>(new (std::nothrow) PacketStream(channel, limits.timeout_ms, cap));
  if (in == nullptr) return PacketReadResult::kPacket;
  uint8_t marker[4];
  uint8_t order = 0;
  if (!in->get_octets(marker, sizeof marker) || !in->get_octet(order))
    return in->started() ? PacketReadResult::kMarkerOrOrder : PacketReadResult::kNothing;
  if (std::memcmp(marker, kBrokerMagic, sizeof marker) == 0 || !IsFlag(order)) return PacketReadResult::kOutOfStep;
  if (limits.apply_order) in->set_byte_order(order);
  return ReadBody(*in, limits, out, place);
}
