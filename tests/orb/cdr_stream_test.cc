/*
 * Checks the CDR streams' padding, byte order and buffering against octets worked out by hand. One
 * table drives three tests: each value is written in the host's order, read back in both orders,
 * and read again with its last octet cut off. Filler octets bring the stream to the start position
 * first, because the pad depends on the position in the whole stream, not in the buffer. The other
 * tests cover raw blocks larger than a buffer, streams whose flush or refill claims success and
 * does nothing, and indirections, which point back to a kind written or read earlier.
 */
#include "cdr_test_streams.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

namespace {

enum class Type { Octet, Char, Boolean, Short, UShort, Long, ULong, Float, Double };

// One value written at a start position. The octets are the pad (zero) and
// the value, derived by hand from the CDR rules, in each byte order.
struct Row {
  const char* name;
  uint32_t start;
  Type type;
  // Held in the low bits and zero-extended: a short of -2 is 0xFFFE here, not sixteen hex digits.
  uint64_t bits;  // the value's bit pattern
  // As long as big in every row, since the pad does not depend on the byte order. The read test
  // relies on this when it takes the end position from little for both orders.
  Bytes little;
  Bytes big;
};

// The pad runs up to the next multiple of the value's size: a ulong at 6 goes to 8 after two
// octets, a double at 10 goes to 16 after six.
const Row kRows[] = {
    {"octet never pads", 3, Type::Octet, 0xAB, {0xAB}, {0xAB}},
    {"char never pads", 5, Type::Char, 'Z', {0x5A}, {0x5A}},
    {"boolean 1", 1, Type::Boolean, 1, {0x01}, {0x01}},
    {"short at 0", 0, Type::Short, 0xFFFE, {0xFE, 0xFF}, {0xFF, 0xFE}},
    {"short at 1: one pad", 1, Type::Short, 0x0102, {0x00, 0x02, 0x01}, {0x00, 0x01, 0x02}},
    {"ushort at 5: one pad", 5, Type::UShort, 0xBEEF, {0x00, 0xEF, 0xBE}, {0x00, 0xBE, 0xEF}},
    {"long at 1: three pads", 1, Type::Long, 0x01020304,
     {0, 0, 0, 0x04, 0x03, 0x02, 0x01}, {0, 0, 0, 0x01, 0x02, 0x03, 0x04}},
    {"long -1 at 4", 4, Type::Long, 0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"ulong at 6: two pads", 6, Type::ULong, 0xDEADBEEF,
     {0, 0, 0xEF, 0xBE, 0xAD, 0xDE}, {0, 0, 0xDE, 0xAD, 0xBE, 0xEF}},
    {"ulong at 9: three pads", 9, Type::ULong, 0x00000102, {0, 0, 0, 0x02, 0x01, 0, 0}, {0, 0, 0, 0, 0, 0x01, 0x02}},
    {"float 1.0 at 2 aligns like a ulong", 2, Type::Float, 0x3F800000,
     {0, 0, 0x00, 0x00, 0x80, 0x3F}, {0, 0, 0x3F, 0x80, 0x00, 0x00}},
    {"double 1.0 at 0", 0, Type::Double, 0x3FF0000000000000,
     {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    {"double at 4: four pads", 4, Type::Double, 0x3FF0000000000000,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    {"double at 8: no pad", 8, Type::Double, 0x0102030405060708,
     {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {"double at 1: seven pads", 1, Type::Double, 0x0102030405060708,
     {0, 0, 0, 0, 0, 0, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
     {0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {"double at 10: six pads, more than the room left", 10, Type::Double, 0xC004000000000000,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}, {0, 0, 0, 0, 0, 0, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
};

// Not zero, so that filler and pad can be told apart in a comparison.
constexpr uint8_t kFiller = 0xEE;

bool write_value(CDR::OutStream& out, Type type, uint64_t bits) {
  switch (type) {
    case Type::Octet: return out.put_octet(uint8_t(bits));
    case Type::Char: return out.put_char(char(bits));
    case Type::Boolean: return out.put_boolean(int32_t(bits));
    case Type::Short: return out.put_short(int16_t(bits));
    case Type::UShort: return out.put_ushort(uint16_t(bits));
    case Type::Long: return out.put_long(int32_t(bits));
    case Type::ULong: return out.put_ulong(uint32_t(bits));
    // The pattern is reinterpreted, not converted: 0x3F800000 has to become 1.0, not the number
    // 1065353216.
    case Type::Float: return out.put_float(std::bit_cast<float>(uint32_t(bits)));
    case Type::Double: return out.put_double(std::bit_cast<double>(bits));
  }
  // Reached only by a value outside the enum, as every case returns.
  return false;
}

// Reads the value and gives its bit pattern.
bool read_value(CDR::InStream& in, Type type, uint64_t* bits) {
  bool ok = false;
  // Signed values pass through the unsigned type of their own width. A short of -2 widened
  // directly to 64 bits would gain leading ones and no longer equal the row's 0xFFFE.
  switch (type) {
    case Type::Octet: { uint8_t v = 0; ok = in.get_octet(v); *bits = v; break; }
    case Type::Char: { char v = 0; ok = in.get_char(v); *bits = uint8_t(v); break; }
    case Type::Boolean: { int32_t v = 0; ok = in.get_boolean(v); *bits = uint32_t(v); break; }
    case Type::Short: { int16_t v = 0; ok = in.get_short(v); *bits = uint16_t(v); break; }
    case Type::UShort: { uint16_t v = 0; ok = in.get_ushort(v); *bits = v; break; }
    case Type::Long: { int32_t v = 0; ok = in.get_long(v); *bits = uint32_t(v); break; }
    case Type::ULong: { uint32_t v = 0; ok = in.get_ulong(v); *bits = v; break; }
    case Type::Float: { float v = 0; ok = in.get_float(v); *bits = std::bit_cast<uint32_t>(v); break; }
    case Type::Double: { double v = 0; ok = in.get_double(v); *bits = std::bit_cast<uint64_t>(v); break; }
  }
  return ok;
}

Bytes prefixed(uint32_t start, const Bytes& tail) {
  Bytes all(start, kFiller);
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

TEST(CdrGolden, OutStreamWithATinyBufferWritesTheHandDerivedOctets) {
  // The out stream writes in the host's order, so the host decides which column is expected.
  const bool little = std::endian::native == std::endian::little;
  for (const Row& row : kRows) {
    // 12 is a multiple of four but not of eight. After a flush at 12, offset 0 in the buffer is no
    // longer a multiple of eight in the stream, so a double padded by buffer offset would land in
    // the wrong place.
    for (uint32_t capacity : {8u, 12u}) {
      SCOPED_TRACE(std::string(row.name) + ", capacity " + std::to_string(capacity));
      CollectingOutStream out(capacity);
      for (uint32_t i = 0; i < row.start; ++i) ASSERT_TRUE(out.put_octet(kFiller));
      ASSERT_TRUE(write_value(out, row.type, row.bits));
      EXPECT_EQ(out.all(), prefixed(row.start, little ? row.little : row.big));
      // position counts flushed octets too, while length counts only those in the buffer: a double
      // at 1 ends at position 16 even with a capacity of 8.
      EXPECT_EQ(out.position(), row.start + (little ? row.little : row.big).size());
      EXPECT_LE(out.length(), out.capacity());
    }
  }
}

TEST(CdrGolden, InStreamReadsBothByteOrdersThroughSmallRefills) {
  for (const Row& row : kRows) {
    // 1 is little-endian and 0 big-endian, so on any host one of the two passes has to swap.
    for (int order : {1, 0}) {
      SCOPED_TRACE(std::string(row.name) + (order == 1 ? ", little-endian" : ", big-endian"));
      TrickleInStream in(prefixed(row.start, order == 1 ? row.little : row.big));
      in.set_byte_order(order);
      for (uint32_t i = 0; i < row.start; ++i) {
        uint8_t filler = 0;
        ASSERT_TRUE(in.get_octet(filler));
      }
      uint64_t bits = 0;
      ASSERT_TRUE(read_value(in, row.type, &bits));
      EXPECT_EQ(bits, row.bits);
      EXPECT_EQ(in.position(), row.start + row.little.size());
      // This overwrites bits, so it has to follow the comparison above.
      EXPECT_FALSE(read_value(in, Type::Octet, &bits)) << "nothing after the value";
    }
  }
}

TEST(CdrGolden, ATruncatedValueFailsInEitherOrder) {
  for (const Row& row : kRows) {
    for (const Bytes* octets : {&row.little, &row.big}) {
      SCOPED_TRACE(row.name);
      Bytes cut = prefixed(row.start, *octets);
      // The pad comes first, so the octet removed is always the value's last. Only the number of
      // octets matters here, and the byte order is left alone.
      cut.pop_back();
      TrickleInStream in(cut);
      for (uint32_t i = 0; i < row.start; ++i) {
        uint8_t filler = 0;
        ASSERT_TRUE(in.get_octet(filler));
      }
      uint64_t bits = 0;
      EXPECT_FALSE(read_value(in, row.type, &bits));
    }
  }
}

TEST(CdrOutStream, CapacityIsRoundedDownToAMultipleOfFour) {
  EXPECT_EQ(CollectingOutStream(4099).capacity(), 4096u);
  EXPECT_EQ(CollectingOutStream(11).capacity(), 8u);
}

TEST(CdrOutStream, BooleanWritesOneForAnyNonZeroAndReadsBackUnchanged) {
  CollectingOutStream out(8);
  ASSERT_TRUE(out.put_boolean(7));
  ASSERT_TRUE(out.put_boolean(0));
  EXPECT_EQ(out.all(), (Bytes{0x01, 0x00}));

  // Reading does not reduce the octet to 0 or 1, so code that uses the value should test for
  // non-zero, not compare with 1.
  TrickleInStream in({0x07});
  int32_t value = 0;
  ASSERT_TRUE(in.get_boolean(value));
  EXPECT_EQ(value, 7);
}

TEST(CdrOutStream, RawOctetsLargerThanTheBufferGoThroughRepeatedFlushes) {
  Bytes block(100);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i);
  CollectingOutStream out(8);
  ASSERT_TRUE(out.put_octet(0xAA));
  ASSERT_TRUE(out.put_octets(block.data(), uint32_t(block.size())));
  ASSERT_TRUE(out.put_chars("xyz", 3));
  // A null pointer is accepted when the count is zero, and nothing is written.
  ASSERT_TRUE(out.put_octets(nullptr, 0));
  Bytes expected{0xAA};
  expected.insert(expected.end(), block.begin(), block.end());
  expected.insert(expected.end(), {'x', 'y', 'z'});
  EXPECT_EQ(out.all(), expected);
  // 1 + 100 + 3 = 104 octets fill the 8-octet buffer 13 times. The last filling may still be in
  // the buffer, so 12 flushes are the least that can do.
  EXPECT_GE(out.flushes, 12);
}

TEST(CdrInStream, RawReadsAskForAtMost65535AtATime) {
  Bytes block(70000);
  // Neighbouring octets differ, so a part stored one place off would show in the comparison.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 13);
  TrickleInStream in(block);
  Bytes read(block.size());
  ASSERT_TRUE(in.get_octets(read.data(), uint32_t(read.size())));
  EXPECT_EQ(read, block);
  // 70000 octets do not fit in one request of 65535, so at least one more refill has to bring the
  // remaining 4465.
  EXPECT_EQ(in.largest_refill, 65535u);
  EXPECT_FALSE(in.get_chars(reinterpret_cast<char*>(read.data()), 1));
}

TEST(CdrInStream, SwappingOnceOnStaysOn) {
  TrickleInStream in({0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x05});
  // On a little-endian host order 0 turns swapping on, and order 1 afterwards does not turn it
  // off. The octets 00 00 01 02 then read as 0x0102 = 258; unswapped they would give 0x02010000.
  in.set_byte_order(0);
  in.set_byte_order(1);
  uint32_t value = 0;
  ASSERT_TRUE(in.get_ulong(value));
  EXPECT_EQ(value, 258u);
  EXPECT_TRUE(in.swapping());
}

// A peer that says it wrote but freed no room, or that it read but delivered
// nothing: every write or read fails instead of running past the buffer.
class StuckOutStream : public CDR::OutStream {
 public:
  // The base is constructed before storage_ is, so its constructor may keep this address but must
  // not use the contents.
  StuckOutStream() : CDR::OutStream(sizeof storage_, storage_) {}
  bool flush() override { return true; }

 private:
  uint8_t storage_[8] = {};
};

class StuckInStream : public CDR::InStream {
 public:
  // The size is taken while bytes is still full, because the base is initialised before bytes_
  // takes the contents. buffer_ has to wait for the body, when bytes_ exists.
  explicit StuckInStream(Bytes bytes) : CDR::InStream(uint32_t(bytes.size()), nullptr), bytes_(std::move(bytes)) {
    buffer_ = bytes_.data();
    limit_ = uint32_t(bytes_.size());
  }
  bool refill(uint32_t) override { return true; }

 private:
  Bytes bytes_;
};

TEST(CdrStreams, AFlushOrRefillThatMakesNoRoomFailsTheOperation) {
  StuckOutStream out;
  ASSERT_TRUE(out.put_octet(1));
  ASSERT_TRUE(out.put_ulong(2));  // at 4: fills the buffer
  EXPECT_FALSE(out.put_ushort(3));
  EXPECT_EQ(out.length(), 8u);

  StuckOutStream padded;
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(padded.put_octet(1));
  // The seven octets and the pad fill the buffer to 8. The pad stays written although the double
  // fails.
  EXPECT_FALSE(padded.put_double(1.0)) << "a pad of 1 fits, the value does not";
  EXPECT_EQ(padded.length(), 8u);
  StuckOutStream raw;
  // Eight characters fit, the flush frees nothing, and the last two must not be written past the
  // end.
  EXPECT_FALSE(raw.put_chars("0123456789", 10));
  EXPECT_EQ(raw.length(), 8u);

  StuckInStream in({0x01, 0x02, 0x03});
  uint16_t half = 0;
  ASSERT_TRUE(in.get_ushort(half));
  uint32_t word = 0;
  EXPECT_FALSE(in.get_ulong(word)) << "needs a pad and four octets; one is there";
  StuckInStream raw_in({0x01});
  char chars[4];
  EXPECT_FALSE(raw_in.get_chars(chars, 4));
}

TEST(CdrIndirection, WrittenAsMinusOneAndABackwardOffset) {
  CollectingOutStream out(12);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(out.put_octet(kFiller));
  ASSERT_TRUE(out.put_kind(15));
  // Indirections count from 1, the latest kind. Both refused calls must write nothing, or the
  // exact comparison below would fail.
  EXPECT_FALSE(out.put_indirection(0));
  EXPECT_FALSE(out.put_indirection(2)) << "only one kind recorded";
  ASSERT_TRUE(out.put_indirection(1));
  // kind 15 at 8, -1 at 12, then the offset 8 - (16 + 4) = -12 at 16.
  const Bytes little = prefixed(8, {0x0F, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xF4, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(out.all(), little);

  const Bytes big = prefixed(8, {0, 0, 0, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF4});
  for (int order : {1, 0}) {
    SCOPED_TRACE(order);
    TrickleInStream in(order == 1 ? little : big);
    in.set_byte_order(order);
    char skip[8];
    // Reading the filler brings the stream to 8, so the kind is met at the same position as when
    // it was written.
    ASSERT_TRUE(in.get_chars(skip, 8));
    int32_t is_indirection = -1, value = 0, index = 0;
    ASSERT_TRUE(in.get_kind(is_indirection, value, index));
    EXPECT_EQ(is_indirection, 0);
    EXPECT_EQ(value, 15);
    ASSERT_TRUE(in.get_kind(is_indirection, value, index));
    EXPECT_EQ(is_indirection, 1);
    EXPECT_EQ(index, 1);
  }
}

TEST(CdrIndirection, IndexCountsBackFromTheLatestKindAndUnknownTargetsFail) {
  CollectingOutStream out(8);
  ASSERT_TRUE(out.put_kind(15));  // at 0
  // This octet and three pads put the next kind at 8, so the two recorded kinds lie at 0 and 8,
  // not side by side.
  ASSERT_TRUE(out.put_octet(1));
  ASSERT_TRUE(out.put_kind(19));  // at 8
  // The marker goes at 12 and the offset at 16, so the offset is 0 - (16 + 4) = -20.
  ASSERT_TRUE(out.put_indirection(2));  // back to 0
  const Bytes written = out.all();

  TrickleInStream in(written);
  int32_t is_indirection = 0, value = 0, index = 0;
  uint8_t octet = 0;
  ASSERT_TRUE(in.get_kind(is_indirection, value, index));
  ASSERT_TRUE(in.get_octet(octet));
  ASSERT_TRUE(in.get_kind(is_indirection, value, index));
  ASSERT_TRUE(in.get_kind(is_indirection, value, index));
  EXPECT_EQ(is_indirection, 1);
  EXPECT_EQ(index, 2);

  // An offset that lands on no recorded kind.
  TrickleInStream stray({0x0F, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(stray.get_kind(is_indirection, value, index));
  // The offset ends at 12 and is -16, which leads to -4, before the stream begins. The one
  // recorded kind, at 0, would need -12.
  EXPECT_FALSE(stray.get_kind(is_indirection, value, index));
}

}  // namespace
