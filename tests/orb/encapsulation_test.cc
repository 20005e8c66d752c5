/*
 * Checks the octet layout of encapsulations: octet sequences that open with a byte-order octet and
 * count alignment from it. Expected octets are written out by hand, so writer and reader are held
 * to a fixed layout and not only to each other. Two cases embed a block of one byte order in a
 * stream of the other; read_framed reads the common frame, and the inner stream then follows the
 * block's own flag. The last case covers how the output buffer grows.
 */
#include "cdr_test_streams.h"
#include "iop/sequence_stream.h"

#include <gtest/gtest.h>

namespace {

Bytes bytes_of(const _IOP_OctetSeq& seq) { return Bytes(seq.data(), seq.data() + seq.length()); }

_IOP_OctetSeq seq_of(const Bytes& bytes) { return _IOP_OctetSeq(uint32_t(bytes.size()), bytes.data()); }

TEST(EncapsOutStream, ByteOrderOctetThenAlignmentCountedFromIt) {
  _IOP_EncapsOutStream out(256);
  ASSERT_TRUE(out.put_ulong(0x01020304));
  // Flag 01 for little-endian, three pad octets up to offset 4, then the value with its lowest
  // octet first.
  EXPECT_EQ(bytes_of(out.octets()), (Bytes{0x01, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}));
}

TEST(EncapsInStream, OctetZeroDecidesTheByteOrder) {
  struct Row {
    const char* name;
    Bytes octets;
  } rows[] = {
      {"big-endian", {0x00, 0, 0, 0, 0x00, 0x00, 0x00, 0x05}},
      {"any other flag than 1 also swaps", {0x02, 0, 0, 0, 0x00, 0x00, 0x00, 0x05}},
      {"little-endian", {0x01, 0, 0, 0, 0x05, 0x00, 0x00, 0x00}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    _IOP_EncapsInStream in(seq_of(row.octets));
    uint32_t value = 0;
    ASSERT_TRUE(in.get_ulong(value));
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(in.get_octets(reinterpret_cast<uint8_t*>(&value), 1)) << "nothing past the end";
  }
  // An empty sequence has no flag octet either, so the first read already fails.
  _IOP_EncapsInStream empty{_IOP_OctetSeq()};
  uint8_t octet = 0;
  EXPECT_FALSE(empty.get_octet(octet));
}

// Both directions frame the encapsulation the same way: a short, the block
// as an octet sequence, then the ulong 0xCAFEBABE.
_IOP_OctetSeq read_framed(CDR::InStream& in, int16_t first) {
  int16_t value = 0;
  EXPECT_TRUE(in.get_short(value));
  EXPECT_EQ(value, first);
  _IOP_OctetSeq block;
  EXPECT_TRUE(block.read(in));
  uint32_t last = 0;
  // This ulong comes out right only if the block took exactly its stated length and alignment went
  // on in the outer stream.
  EXPECT_TRUE(in.get_ulong(last));
  EXPECT_EQ(last, 0xCAFEBABEu);
  return block;
}

TEST(Encapsulation, BigEndianInsideALittleEndianStream) {
  // By hand: flag 00, pad, the ulong 5, the short 0x1234.
  const Bytes big_endian{0x00, 0, 0, 0, 0x00, 0x00, 0x00, 0x05, 0x12, 0x34};
  // The message has the short at 0, the length 10 at 4, the block at 8 to 17, two pad octets and
  // the ulong at 20: 24 octets, so the initial 16 must grow.
  _IOP_SequenceOutStream outer(16);
  ASSERT_TRUE(outer.put_short(3));
  ASSERT_TRUE(seq_of(big_endian).write(outer));
  ASSERT_TRUE(outer.put_ulong(0xCAFEBABE));
  const _IOP_OctetSeq message = outer.octets();

  _IOP_SequenceInStream in(message);
  const _IOP_OctetSeq inner = read_framed(in, 3);
  EXPECT_EQ(bytes_of(inner), big_endian);

  _IOP_EncapsInStream encaps(inner);
  uint32_t five = 0;
  int16_t short_value = 0;
  ASSERT_TRUE(encaps.get_ulong(five));
  ASSERT_TRUE(encaps.get_short(short_value));
  EXPECT_EQ(five, 5u);
  EXPECT_EQ(short_value, 0x1234);
}

TEST(Encapsulation, LittleEndianInsideABigEndianStream) {
  _IOP_EncapsOutStream encaps(4);
  ASSERT_TRUE(encaps.put_octet(9));
  ASSERT_TRUE(encaps.put_double(-2.5));
  const Bytes inner = bytes_of(encaps.octets());
  // The double aligns to offset 8, so six pad octets follow the 09; -2.5 is 0xC004000000000000,
  // stored lowest octet first.
  ASSERT_EQ(inner, (Bytes{0x01, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0xC0}));

  // Big-endian by hand: short 7, pad, the length 16, the block, ulong 0xCAFEBABE.
  Bytes message{0x00, 0x07, 0, 0, 0x00, 0x00, 0x00, 0x10};
  message.insert(message.end(), inner.begin(), inner.end());
  message.insert(message.end(), {0xCA, 0xFE, 0xBA, 0xBE});

  TrickleInStream in(message);
  in.set_byte_order(0);
  _IOP_EncapsInStream read_back(read_framed(in, 7));
  uint8_t nine = 0;
  double value = 0;
  ASSERT_TRUE(read_back.get_octet(nine));
  ASSERT_TRUE(read_back.get_double(value));
  EXPECT_EQ(nine, 9);
  EXPECT_EQ(value, -2.5);
  // The block's own flag 01 decides, not the big-endian order of the stream it came in.
  EXPECT_FALSE(read_back.swapping());
}

TEST(SequenceOutStream, GrowsByItsStepOrByWhatAWriteNeeds) {
  Bytes block(300, 0x5A);
  // 300 octets exceed the first 256, and one more step of 256 is enough.
  _IOP_SequenceOutStream step(256);
  ASSERT_TRUE(step.put_octets(block.data(), uint32_t(block.size())));
  EXPECT_EQ(step.capacity(), 512u) << "one growth";
  EXPECT_EQ(bytes_of(step.octets()), block);

  // These steps are smaller than the items written, so growth has to follow the need: 4 for the
  // ulong, 4 of padding, 8 for the double and 1000 octets make 1016.
  for (uint32_t initial : {0u, 1u, 3u}) {
    SCOPED_TRACE(initial);
    _IOP_SequenceOutStream small(initial);
    Bytes big(1000, 0x11);
    ASSERT_TRUE(small.put_ulong(7));
    ASSERT_TRUE(small.put_double(1.5));
    ASSERT_TRUE(small.put_octets(big.data(), uint32_t(big.size())));
    EXPECT_EQ(small.length(), 1016u);
    EXPECT_EQ(small.octets().length(), 1016u);
  }
}

}  // namespace
