// The data channel's packet framing, on bytes written out by hand.
#include "page/scan_packet_reader.h"

#include "device/call_lock.h"

#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class MemoryChannel : public DataChannel {
 public:
  explicit MemoryChannel(std::vector<uint8_t> octets) : octets_(std::move(octets)) {}
  Arrival Receive(uint8_t* into, uint32_t count, Clock::time_point) override {
    const size_t n = std::min<size_t>(count, octets_.size() - at_);
    std::copy_n(octets_.begin() + static_cast<std::ptrdiff_t>(at_), n, into);
    at_ += n;
    reads_.push_back({into, static_cast<uint32_t>(n)});
    return {static_cast<uint32_t>(n), false};
  }
  size_t at() const { return at_; }
  bool at_end() const { return at_ == octets_.size(); }
  // Whether one read put `count` octets at `into`.
  bool ReadInto(const uint8_t* into, uint32_t count) const {
    return std::find(reads_.begin(), reads_.end(), std::make_pair(into, count)) != reads_.end();
  }

 private:
  std::vector<uint8_t> octets_;
  size_t at_ = 0;
  std::vector<std::pair<const uint8_t*, uint32_t>> reads_;
};

using Bytes = std::vector<uint8_t>;

Bytes Octets(const PacketOctets& octets) { return Bytes(octets.begin(), octets.end()); }

const Bytes kLittle = {
    'S', 'C', 'A', 'N',  // marker: any but a broker message's
    0x01,                // little-endian
    0x00, 0x00, 0x00,    // pad to 8
    0x02, 0x00, 0x00, 0x00,  // buffer count 2
    0xAA, 0xBB,              // buffer
    0x00, 0x00,              // pad to 16
    0x03, 0x00, 0x00, 0x00,  // imageOrientation 3
    0x01, 0x00, 0x00, 0x00,  // stitchOrientation 1
    0x01, 0x00, 0x01,        // endOfPage, jobCancelled, endOfJob
    0x00,                    // pad to 28
    0x07, 0x00, 0x00, 0x00,  // totalLines 7
};

const Bytes kBig = {
    'x', 'y', 'z', 'w',      // any marker
    0x00,                    // big-endian
    0x00, 0x00, 0x00,        // pad
    0x00, 0x00, 0x00, 0x01,  // buffer count 1
    0xCC,                    // buffer
    0x00, 0x00, 0x00,        // pad to 16
    0x00, 0x00, 0x00, 0x02,  // imageOrientation 2
    0x00, 0x00, 0x00, 0x04,  // stitchOrientation 4
    0x00, 0x01, 0x00,        // endOfPage 0, jobCancelled 1, endOfJob 0
    0x00,                    // pad
    0x00, 0x00, 0x01, 0x00,  // totalLines 256
};

ScanPacketLimits Limits(uint32_t max_buffer = 1 << 20) { return {max_buffer, 1000, true}; }

TEST(ScanPacketReader, ReadsEachPacketInItsOwnByteOrder) {
  // Little, big, then little again: swapping goes off for the third.
  Bytes stream = kLittle;
  stream.insert(stream.end(), kBig.begin(), kBig.end());
  stream.insert(stream.end(), kLittle.begin(), kLittle.end());
  MemoryChannel channel(stream);
  ScanPacketData p;
  ASSERT_EQ(ReadScanPacket(channel, Limits(), p), PacketReadResult::kOk);
  EXPECT_EQ(Octets(p.buffer), (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(p.imageOrientation, 3u);
  EXPECT_EQ(p.stitchOrientation, 1u);
  EXPECT_TRUE(p.endOfPage && !p.jobCancelled && p.endOfJob);
  EXPECT_EQ(p.totalLines, 7u);
  EXPECT_EQ(channel.at(), kLittle.size());  // nothing of the next packet taken

  ASSERT_EQ(ReadScanPacket(channel, Limits(), p), PacketReadResult::kOk);
  EXPECT_EQ(Octets(p.buffer), (Bytes{0xCC}));
  EXPECT_EQ(p.imageOrientation, 2u);
  EXPECT_EQ(p.stitchOrientation, 4u);
  EXPECT_TRUE(!p.endOfPage && p.jobCancelled && !p.endOfJob);
  EXPECT_EQ(p.totalLines, 256u);

  ASSERT_EQ(ReadScanPacket(channel, Limits(), p), PacketReadResult::kOk);
  EXPECT_EQ(p.imageOrientation, 3u);
  EXPECT_EQ(p.totalLines, 7u);
}

// A packet cut short could not be read; a header value that no packet has
// means the channel is out of step; nothing at all leaves it in step.
TEST(ScanPacketReader, RefusesCutPacketsAndHeadersNoPacketHas) {
  struct Row {
    const char* name;
    size_t at;  // the octet replaced, or the length kept when `value` is negative
    int value;
    uint32_t cap;
    PacketReadResult result;
  };
  constexpr int kCut = -1;
  const Row rows[] = {
      {"nothing at all", 0, kCut, 1 << 20, PacketReadResult::kNothing},
      {"marker only", 4, kCut, 1 << 20, PacketReadResult::kMarkerOrOrder},
      {"cut in the buffer", 13, kCut, 1 << 20, PacketReadResult::kPacket},
      {"cut before totalLines", kLittle.size() - 1, kCut, 1 << 20, PacketReadResult::kPacket},
      {"a GIOP message for a marker", 0, 'G', 1 << 20, PacketReadResult::kOutOfStep},
      {"byte-order octet 2", 4, 2, 1 << 20, PacketReadResult::kOutOfStep},
      {"a count of nearly 2 GiB", 11, 0x7F, 1 << 20, PacketReadResult::kOutOfStep},
      {"a count just past the cap", 8, 3, 2, PacketReadResult::kOutOfStep},
      {"a count at the cap", 8, 2, 2, PacketReadResult::kOk},
      {"orientation 0", 16, 0, 1 << 20, PacketReadResult::kOutOfStep},
      {"orientation 5", 16, 5, 1 << 20, PacketReadResult::kOutOfStep},
      {"orientation 4", 16, 4, 1 << 20, PacketReadResult::kOk},
      {"endOfPage 2", 24, 2, 1 << 20, PacketReadResult::kOutOfStep},
      {"jobCancelled 0x80", 25, 0x80, 1 << 20, PacketReadResult::kOutOfStep},
      {"endOfJob 0xFF", 26, 0xFF, 1 << 20, PacketReadResult::kOutOfStep},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = kLittle;
    if (row.value == kCut) {
      bytes.resize(row.at);
    } else if (row.value == 'G') {
      std::copy_n("GIOP", 4, bytes.begin());
    } else {
      bytes[row.at] = static_cast<uint8_t>(row.value);
    }
    MemoryChannel channel(bytes);
    ScanPacketData p;
    EXPECT_EQ(ReadScanPacket(channel, Limits(row.cap), p), row.result);
  }
}

// A Reply where a packet begins: none awaits one while packets come, so one
// whose end is known is dropped whole, as the broker's client drops one, and
// the packet after it is read; any other message, or a Reply without a known
// end, is out of step.
TEST(ScanPacketReader, DropsAReplyThatNoCallWaitsFor) {
  const Bytes kReply = {
      'G', 'I', 'O', 'P', 0x01, 0x00,  // magic, version 1.0
      0x01, 0x01,                      // little-endian, Reply
      0x0C, 0x00, 0x00, 0x00,          // size 12
      0x00, 0x00, 0x00, 0x00,          // no service contexts
      0x2A, 0x00, 0x00, 0x00,          // request id 42
      0x00, 0x00, 0x00, 0x00,          // NO_EXCEPTION
  };
  const Bytes kBigLocateReply = {
      'G', 'I', 'O', 'P', 0x01, 0x00,  // magic, version 1.0
      0x00, 0x04,                      // big-endian, LocateReply
      0x00, 0x00, 0x00, 0x09,          // size 9: the packet after it starts unaligned
      0x00, 0x00, 0x00, 0x07,          // request id 7
      0x00, 0x00, 0x00, 0x01,          // OBJECT_HERE
      0xEE,                            // one octet more of the body
  };
  auto with = [](const Bytes& head, size_t at, uint8_t value) {
    Bytes b = head;
    b[at] = value;
    return b;
  };
  using wire::Cat;
  struct Row {
    const char* name;
    Bytes stream;
    PacketReadResult result;
    uint32_t dropped;
  };
  const Row rows[] = {
      {"a Reply", Cat({kReply, kLittle}), PacketReadResult::kOk, 1},
      {"a big-endian LocateReply of odd size, then a Reply", Cat({kBigLocateReply, kReply, kLittle}),
       PacketReadResult::kOk, 2},
      {"a Reply of unknown size", Cat({wire::Reply(true, 42, 0, {}), kLittle}), PacketReadResult::kOutOfStep, 0},
      {"a Request", Cat({with(kReply, 7, 0x00), kLittle}), PacketReadResult::kOutOfStep, 0},
      {"a MessageError", Cat({with(kReply, 7, 0x06), kLittle}), PacketReadResult::kOutOfStep, 0},
      {"a Reply of GIOP 1.1", Cat({with(kReply, 5, 0x01), kLittle}), PacketReadResult::kOutOfStep, 0},
      {"a Reply cut short", Bytes(kReply.begin(), kReply.begin() + 18), PacketReadResult::kPacket, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryChannel channel(row.stream);
    ScanPacketData p;
    EXPECT_EQ(ReadScanPacket(channel, Limits(), p), row.result);
    if (row.result != PacketReadResult::kOk) continue;
    EXPECT_EQ(p.replies_dropped, row.dropped);
    EXPECT_EQ(p.totalLines, 7u);
    EXPECT_TRUE(channel.at_end());
  }
}

// A device that sends `octets` and then nothing more, keeping the channel
// open: each later wait lasts until its deadline. A stop comes from another
// thread as the first octet arrives, when `ask` is given.
class StallingChannel : public MemoryChannel {
 public:
  StallingChannel(std::vector<uint8_t> octets, CallLock* ask) : MemoryChannel(std::move(octets)), ask_(ask) {}
  Arrival Receive(uint8_t* into, uint32_t count, Clock::time_point deadline) override {
    if (at_end()) {
      std::this_thread::sleep_until(deadline);
      return {0, true};
    }
    if (ask_ != nullptr) ask_->AskToGiveWay();
    ask_ = nullptr;
    return MemoryChannel::Receive(into, count, deadline);
  }

 private:
  CallLock* ask_;
};

// A call that ends the page asks for the channel: asked before a packet has
// begun, the read stops at once and the channel stays in step; asked during
// a packet that comes whole, the packet is read; asked during one that
// stalls, the read gives it up well before the device's bound and the
// channel is no longer in step. Nobody asking, the stall waits the bound out.
TEST(ScanPacketReader, AReadAskedToGiveWayStopsAtAPacketBoundaryOrSoonAfter) {
  enum class Ask : uint8_t { kNever, kBefore, kDuring };
  constexpr uint32_t kLongBoundMs = 20000, kShortBoundMs = 300;
  struct Row {
    const char* name;
    size_t sent;  // octets of the packet the device sends
    Ask ask;
    uint32_t bound_ms;
    PacketReadResult result;
  };
  const Row rows[] = {
      {"asked before a whole packet", kLittle.size(), Ask::kBefore, kLongBoundMs, PacketReadResult::kGaveWay},
      {"asked during a whole packet", kLittle.size(), Ask::kDuring, kLongBoundMs, PacketReadResult::kOk},
      {"asked during half a packet", kLittle.size() / 2, Ask::kDuring, kLongBoundMs,
       PacketReadResult::kGaveWayMidPacket},
      {"never asked, half a packet", kLittle.size() / 2, Ask::kNever, kShortBoundMs, PacketReadResult::kPacket},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CallLock calls;
    if (row.ask == Ask::kBefore) calls.AskToGiveWay();
    StallingChannel channel(Bytes(kLittle.begin(), kLittle.begin() + static_cast<std::ptrdiff_t>(row.sent)),
                            row.ask == Ask::kDuring ? &calls : nullptr);
    ScanPacketLimits limits = Limits();
    limits.timeout_ms = row.bound_ms;
    limits.give_way = &calls;
    ScanPacketData p;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadScanPacket(channel, limits, p), row.result);
    const auto took = std::chrono::steady_clock::now() - began;
    if (row.bound_ms == kShortBoundMs) {
      EXPECT_GE(took, std::chrono::milliseconds(kShortBoundMs));
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(kLongBoundMs / 2));
    }
    EXPECT_EQ(channel.at(), row.ask == Ask::kBefore ? 0 : row.sent);
  }
}

// A little-endian packet carrying `octets`, no flag set.
Bytes PacketOf(const Bytes& octets) {
  const auto n = static_cast<uint32_t>(octets.size());
  Bytes p = {'S', 'C', 'A', 'N', 0x01, 0, 0, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  p.insert(p.end(), octets.begin(), octets.end());
  p.resize((p.size() + 3) / 4 * 4, 0);
  const Bytes tail = {1, 0, 0, 0,  // imageOrientation 1
                      1, 0, 0, 0,  // stitchOrientation 1
                      0, 0, 0, 0,  // three flags, pad
                      9, 0, 0, 0};  // totalLines 9
  p.insert(p.end(), tail.begin(), tail.end());
  return p;
}

// A packet's image octets are read from the channel straight into its
// buffer, whatever their number, and the buffer's room serves the packets
// after it while they fit.
TEST(ScanPacketReader, ImageOctetsGoStraightIntoTheBufferWhoseRoomServesTheNextPackets) {
  struct Row {
    const char* name;
    uint32_t size;
    bool same_room;  // as the packet before
  };
  const Row rows[] = {
      {"a band of 200000 octets", 200000, false},
      {"a smaller band", 1000, true},
      {"an empty packet", 0, true},
      {"a band as large as the first", 200000, true},
      {"a larger band", 300001, false},
  };
  Bytes stream;
  std::vector<Bytes> sent;
  for (const Row& row : rows) {
    Bytes octets(row.size);
    for (size_t i = 0; i < octets.size(); ++i) octets[i] = uint8_t(i * 7 + row.size);
    const Bytes packet = PacketOf(octets);
    stream.insert(stream.end(), packet.begin(), packet.end());
    sent.push_back(std::move(octets));
  }
  MemoryChannel channel(stream);
  ScanPacketData p;
  const uint8_t* room = nullptr;
  size_t at = 0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    ASSERT_EQ(ReadScanPacket(channel, Limits(), p), PacketReadResult::kOk);
    EXPECT_EQ(Octets(p.buffer), sent[i]);
    EXPECT_EQ(p.totalLines, 9u);
    at += PacketOf(sent[i]).size();
    EXPECT_EQ(channel.at(), at);
    if (rows[i].same_room) {
      EXPECT_EQ(p.buffer.data(), room);
    }
    if (rows[i].size != 0) {
      EXPECT_TRUE(channel.ReadInto(p.buffer.data(), rows[i].size));
      room = p.buffer.data();
    }
  }
}

// Image octets that fit the place offered go there instead of the buffer,
// touching nothing past them; those that do not fit go to the buffer.
TEST(ScanPacketReader, ImageOctetsThatFitThePlaceOfferedGoThere) {
  struct Row {
    const char* name;
    uint32_t room;
    bool placed;
  };
  const Row rows[] = {
      {"room to spare", 8, true},
      {"room for them exactly", 2, true},
      {"too little room", 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryChannel channel(kLittle);
    Bytes place(9, 0x69);
    ScanPacketData p;
    ASSERT_EQ(ReadScanPacket(channel, Limits(), p, {place.data(), row.room}), PacketReadResult::kOk);
    EXPECT_EQ(p.placed, row.placed ? 2u : 0u);
    EXPECT_EQ(p.octets(), 2u);
    EXPECT_EQ(Octets(p.buffer), row.placed ? Bytes{} : Bytes({0xAA, 0xBB}));
    const Bytes expected = row.placed ? Bytes{0xAA, 0xBB, 0x69, 0x69, 0x69, 0x69, 0x69, 0x69, 0x69} : Bytes(9, 0x69);
    EXPECT_EQ(place, expected);
    EXPECT_EQ(p.totalLines, 7u);
  }
}

}  // namespace
