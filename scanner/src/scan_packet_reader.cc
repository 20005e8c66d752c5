#include "scan_packet_reader.h"

#include "cdr/cdr_stream.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace {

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
    if (!channel_.Read(storage_ + kept, wanted, timeout_ms_)) return false;
    limit_ = kept + wanted;
    return true;
  }

  // The device's lengths are checked against the packet cap before anything
  // is sized by them.
  std::optional<uint32_t> remaining() const override { return cap_ > position() ? cap_ - position() : 0; }

 private:
  DataChannel& channel_;
  const uint32_t timeout_ms_;
  const uint32_t cap_;
  uint8_t storage_[CDR::kMaxRefill + 1];
};

bool ReadBody(PacketStream& in, const ScanPacketLimits& limits, ScanPacketData& out) {
  uint32_t count = 0;
  if (!in.get_ulong(count)) return false;
  const std::optional<uint32_t> left = in.remaining();
  if (count > limits.max_buffer || (left && count > *left)) return false;
  try {
    out.buffer.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  int32_t end_of_page = 0, cancelled = 0, end_of_job = 0;
  const bool ok = in.get_octets(out.buffer.data(), count) && in.get_ulong(out.imageOrientation) &&
                  in.get_ulong(out.stitchOrientation) && in.get_boolean(end_of_page) &&
                  in.get_boolean(cancelled) && in.get_boolean(end_of_job) && in.get_ulong(out.totalLines);
  out.endOfPage = end_of_page != 0;
  out.jobCancelled = cancelled != 0;
  out.endOfJob = end_of_job != 0;
  return ok;
}

}  // namespace

PacketReadResult ReadScanPacket(DataChannel& channel, const ScanPacketLimits& limits, ScanPacketData& out) {
  out = ScanPacketData{};
  // Marker, order octet, three pad octets, the buffer count, the buffer, and
  // 13 more octets: the cap covers the whole packet.
  const uint32_t cap = limits.max_buffer > UINT32_MAX - 64 ? UINT32_MAX : limits.max_buffer + 64;
  auto in = std::unique_ptr<PacketStream>(new (std::nothrow) PacketStream(channel, limits.timeout_ms, cap));
  if (in == nullptr) return PacketReadResult::kPacket;
  uint8_t marker[4];
  uint8_t order = 0;
  // The marker carries nothing the reader relies on.
  if (!in->get_octets(marker, sizeof marker) || !in->get_octet(order)) return PacketReadResult::kMarkerOrOrder;
  if (limits.apply_order) in->set_byte_order(order == 0 ? 0 : 1);
  return ReadBody(*in, limits, out) ? PacketReadResult::kOk : PacketReadResult::kPacket;
}
