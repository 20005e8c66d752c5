// The data channel's packet framing, on bytes written out by hand.
#include "scan_packet_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class MemoryChannel : public DataChannel {
 public:
  explicit MemoryChannel(std::vector<uint8_t> octets) : octets_(std::move(octets)) {}
  bool Read(uint8_t* into, uint32_t count, uint32_t) override {
    if (count > octets_.size() - at_) return false;
    std::copy_n(octets_.begin() + static_cast<std::ptrdiff_t>(at_), count, into);
    at_ += count;
    return true;
  }
  size_t at() const { return at_; }

 private:
  std::vector<uint8_t> octets_;
  size_t at_ = 0;
};

using Bytes = std::vector<uint8_t>;

const Bytes kLittle = {
    'S', 'C', 'A', 'N',  // marker, not checked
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
    0x00, 0x05, 0x00,        // endOfPage 0, jobCancelled (any non-zero is true), endOfJob 0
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
  EXPECT_EQ(p.buffer, (Bytes{0xAA, 0xBB}));
  EXPECT_EQ(p.imageOrientation, 3u);
  EXPECT_EQ(p.stitchOrientation, 1u);
  EXPECT_TRUE(p.endOfPage && !p.jobCancelled && p.endOfJob);
  EXPECT_EQ(p.totalLines, 7u);
  EXPECT_EQ(channel.at(), kLittle.size());  // nothing of the next packet taken

  ASSERT_EQ(ReadScanPacket(channel, Limits(), p), PacketReadResult::kOk);
  EXPECT_EQ(p.buffer, (Bytes{0xCC}));
  EXPECT_EQ(p.imageOrientation, 2u);
  EXPECT_EQ(p.stitchOrientation, 4u);
  EXPECT_TRUE(!p.endOfPage && p.jobCancelled && !p.endOfJob);
  EXPECT_EQ(p.totalLines, 256u);

  ASSERT_EQ(ReadScanPacket(channel, Limits(), p), PacketReadResult::kOk);
  EXPECT_EQ(p.imageOrientation, 3u);
  EXPECT_EQ(p.totalLines, 7u);
}

TEST(ScanPacketReader, RefusesCutPacketsAndCountsPastTheCap) {
  struct Row {
    const char* name;
    Bytes bytes;
    uint32_t cap;
    PacketReadResult result;
  };
  Bytes huge = kLittle;
  huge[8] = 0xF0, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0x7F;
  Bytes over_cap = kLittle;
  over_cap[8] = 0x03;  // three octets when the cap is two
  const Row rows[] = {
      {"nothing at all", {}, 1 << 20, PacketReadResult::kMarkerOrOrder},
      {"marker only", Bytes(kLittle.begin(), kLittle.begin() + 4), 1 << 20, PacketReadResult::kMarkerOrOrder},
      {"cut in the buffer", Bytes(kLittle.begin(), kLittle.begin() + 13), 1 << 20, PacketReadResult::kPacket},
      {"cut before totalLines", Bytes(kLittle.begin(), kLittle.end() - 1), 1 << 20, PacketReadResult::kPacket},
      {"a count of nearly 2 GiB", huge, 1 << 20, PacketReadResult::kPacket},
      {"a count just past the cap", over_cap, 2, PacketReadResult::kPacket},
      {"a count at the cap", kLittle, 2, PacketReadResult::kOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryChannel channel(row.bytes);
    ScanPacketData p;
    EXPECT_EQ(ReadScanPacket(channel, Limits(row.cap), p), row.result);
  }
}

}  // namespace
