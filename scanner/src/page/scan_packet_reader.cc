#include "page/scan_packet_reader.h"

#include "page/give_way.h"

#include "cdr/cdr_stream.h"
#include "giop/message.h"
#include "giop/transport_stream.h"
#include "scan/constants.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

using Clock = DataChannel::Clock;

// A marker is the sender's own, save one: a packet never begins as a broker
// message does.
constexpr uint8_t kBrokerMagic[4] = {'G', 'I', 'O', 'P'};
// The orientations a packet may name, from the service's first to its last.
constexpr uint32_t kFirstOrientation = ORIENTATION_NORMAL, kLastOrientation = ORIENTATION_VERT_INVERT;
// How long a packet under way may still take once a call that ends the page
// has asked for the channel: one that flows comes whole, one that trickles
// is given up.
constexpr auto kGiveWayGrace = std::chrono::milliseconds(1000);
// How often a wait for the device looks whether it is asked to give way.
constexpr auto kGiveWayLook = std::chrono::milliseconds(100);

enum class Got : uint8_t { kAll, kFailed, kGaveWay };

// A CDR stream over one frame (a packet, or a message in its place): it
// reads exactly the octets asked for, so nothing of the next frame is taken
// from the channel. Alignment counts from the frame's first octet; every
// packet starts at a multiple of 4 of the page's data, so that is the page's
// alignment too.
class PacketStream : public CDR::InStream {
 public:
  PacketStream(DataChannel& channel, const ScanPacketLimits& limits, uint32_t cap)
      : CDR::InStream(0, storage_), channel_(channel), limits_(limits), cap_(cap) {}

  bool refill(uint32_t count) override {
    const uint32_t kept = keep_unread(storage_);
    if (count <= kept) return true;
    const uint32_t wanted = std::min<uint32_t>(count, sizeof storage_) - kept;
    // The first octet alone, so that a channel that gave nothing is known
    // to be where a frame begins.
    const uint32_t first = started_ ? 0 : 1;
    if (first != 0 && !Read(storage_ + kept, first)) return false;
    if (wanted > first && !Read(storage_ + kept + first, wanted - first)) return false;
    limit_ = kept + wanted;
    return true;
  }

  // Reads and drops `count` octets.
  bool skip(uint32_t count) {
    while (count > 0) {
      const uint32_t n = std::min<uint32_t>(count, CDR::kMaxRefill);
      if (!refill(n)) return false;
      index_ += n;
      position_ += n;
      count -= n;
    }
    return true;
  }

  // The device's lengths are checked against the frame's cap before
  // anything is sized by them.
  std::optional<uint32_t> remaining() const override { return cap_ > position() ? cap_ - position() : 0; }

  bool started() const { return started_; }
  // The read stopped because a call that ends the page asked for the channel.
  bool gave_way() const { return got_ == Got::kGaveWay; }

  // `count` octets straight from the channel into `into`: a packet's image
  // data is large, and staging it here would copy each octet once more.
  bool read_through(uint8_t* into, uint32_t count) {
    const uint32_t held = std::min(count, buffered());
    if (held > 0 && !get_octets(into, held)) return false;
    if (count == held) return true;
    if (!Read(into + held, count - held)) return false;
    position_ += count - held;
    return true;
  }

 private:
  // Exactly `count` octets, each arrival within the bound.
  bool Read(uint8_t* into, uint32_t count) {
    for (uint32_t done = 0; done < count;) {
      const DataChannel::Arrival arrival = Arrive(into + done, count - done);
      if (arrival.count == 0) return false;
      done += arrival.count;
      started_ = true;
    }
    return true;
  }

  // One arrival. Without anyone to give way to, one wait of the whole bound.
  DataChannel::Arrival Arrive(uint8_t* into, uint32_t count) {
    const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(limits_.timeout_ms);
    if (limits_.give_way == nullptr) {
      const DataChannel::Arrival arrival = channel_.Receive(into, count, bound);
      if (arrival.count == 0) got_ = Got::kFailed;
      return arrival;
    }
    for (;;) {
      if (limits_.give_way->GiveWayAsked() && !grace_end_) {
        if (!started_) return GiveWay();
        grace_end_ = Clock::now() + kGiveWayGrace;
      }
      Clock::time_point deadline = std::min(bound, Clock::now() + kGiveWayLook);
      if (grace_end_) deadline = std::min(deadline, *grace_end_);
      const DataChannel::Arrival arrival = channel_.Receive(into, count, deadline);
      if (arrival.count > 0) return arrival;
      const Clock::time_point now = Clock::now();
      if (arrival.timed_out && grace_end_ && now >= *grace_end_) return GiveWay();
      if (!arrival.timed_out || now >= bound) {
        got_ = Got::kFailed;
        return {};
      }
    }
  }

  DataChannel::Arrival GiveWay() {
    got_ = Got::kGaveWay;
    return {};
  }

  DataChannel& channel_;
  const ScanPacketLimits& limits_;
  const uint32_t cap_;
  bool started_ = false;
  Got got_ = Got::kAll;
  std::optional<Clock::time_point> grace_end_;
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

// A message whose magic and major version are read: the rest of its header,
// then its body, dropped when it is a Reply whose end is known.
PacketReadResult PassReply(PacketStream& in, uint8_t major) {
  uint8_t rest[3];  // minor version, byte order, type
  uint32_t size = 0;
  if (!in.get_octets(rest, sizeof rest)) return PacketReadResult::kPacket;
  const bool reply = major == 1 && rest[0] == 0 && IsFlag(rest[1]) &&
                     (rest[2] == GIOP::Reply || rest[2] == GIOP::LocateReply);
  if (!reply) return PacketReadResult::kOutOfStep;
  in.set_byte_order(rest[1]);
  if (!in.get_ulong(size)) return PacketReadResult::kPacket;
  if (size == GIOP::kUnknownSize || size > GIOP_Transport::InStream::kMaxMessageSize)
    return PacketReadResult::kOutOfStep;
  return in.skip(size) ? PacketReadResult::kOk : PacketReadResult::kPacket;
}

// What a read that stopped early says: it gave way, or the frame failed so.
PacketReadResult Stopped(const PacketStream& in, PacketReadResult otherwise) {
  if (!in.gave_way()) return otherwise;
  return in.started() ? PacketReadResult::kGaveWayMidPacket : PacketReadResult::kGaveWay;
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
  for (;;) {
    auto in = std::unique_ptr<PacketStream>(new (std::nothrow) PacketStream(channel, limits, cap));
    if (in == nullptr) return PacketReadResult::kPacket;
    uint8_t marker[4];
    uint8_t order = 0;
    if (!in->get_octets(marker, sizeof marker) || !in->get_octet(order))
      return Stopped(*in, in->started() ? PacketReadResult::kMarkerOrOrder : PacketReadResult::kNothing);
    if (std::memcmp(marker, kBrokerMagic, sizeof marker) == 0) {
      const PacketReadResult passed = PassReply(*in, order);
      if (passed != PacketReadResult::kOk) return Stopped(*in, passed);
      ++out.replies_dropped;
      continue;
    }
    if (!IsFlag(order)) return PacketReadResult::kOutOfStep;
    if (limits.apply_order) in->set_byte_order(order);
    return Stopped(*in, ReadBody(*in, limits, out, place));
  }
}
