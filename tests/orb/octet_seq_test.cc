/*
 * Checks how an octet sequence travels through a stream as a four-octet count followed by its
 * octets, how two sequences compare and how handles share one body. little_count builds wire data
 * by hand, so that the count can disagree with what follows it, while seq_of builds the values to
 * compare with. A read that fails must return false and leave the sequence as it was, whether or
 * not the stream knows where it ends.
 */
#include "cdr_test_streams.h"
#include "cindral/limits.h"
#include "largest_allocation.h"
#include "iop/sequence_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The octets after the count are filler: little_count(6, 5) gives 06 00 00 00 and five times 33,
// one octet short of its promise.
Bytes little_count(uint32_t count, size_t octets_after) {
  Bytes out(4 + octets_after, 0x33);
  std::memcpy(out.data(), &count, 4);  // tests run little-endian hosts
  return out;
}

_IOP_OctetSeq seq_of(const Bytes& bytes) { return _IOP_OctetSeq(uint32_t(bytes.size()), bytes.data()); }

TEST(OctetSeq, WriteAndReadBack) {
  const Bytes octets{1, 2, 3, 4, 5};
  _IOP_SequenceOutStream out(8);
  // One octet first puts the stream out of step: the count is padded from offset 1 to 4, the
  // octets end at 13, and the empty sequence's count is padded to 16, which makes 20 octets.
  ASSERT_TRUE(out.put_octet(0xFF));
  ASSERT_TRUE(seq_of(octets).write(out));
  ASSERT_TRUE(_IOP_OctetSeq().write(out));
  // 0xFF, pad, count 5, the octets, then an empty one: count only, aligned.
  const Bytes expected{0xFF, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0};
  const _IOP_OctetSeq written = out.octets();
  ASSERT_EQ(Bytes(written.data(), written.data() + written.length()), expected);

  _IOP_SequenceInStream in(written);
  uint8_t first = 0;
  ASSERT_TRUE(in.get_octet(first));
  _IOP_OctetSeq five, none;
  ASSERT_TRUE(five.read(in));
  ASSERT_TRUE(none.read(in));
  EXPECT_EQ(five, seq_of(octets));
  EXPECT_EQ(none.length(), 0u);
  EXPECT_EQ(none.data(), nullptr);
}

TEST(OctetSeq, ACountPastTheEndFailsAndKeepsTheOldContents) {
  const Bytes wire = little_count(6, 5);  // six announced, five there
  _IOP_OctetSeq seq = seq_of({9, 9});
  _IOP_SequenceInStream known(uint32_t(wire.size()), wire.data());
  EXPECT_FALSE(seq.read(known));
  EXPECT_EQ(seq, seq_of({9, 9}));

  TrickleInStream unknown_end(wire);  // the read itself comes up short
  EXPECT_FALSE(seq.read(unknown_end));
  EXPECT_EQ(seq, seq_of({9, 9}));
}

TEST(OctetSeq, HugeCountsFailFastWithoutALargeAllocation) {
  for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, CINDRAL_MAX_UNBOUNDED_BLOCK + 1}) {
    for (bool end_known : {true, false}) {
      SCOPED_TRACE(std::to_string(count) + (end_known ? ", end known" : ", end unknown"));
      const Bytes wire = little_count(count, 16);
      TrickleInStream in(wire, end_known);
      _IOP_OctetSeq seq = seq_of({1});
      // Reset just before the read, so that the allocations of the set-up are not measured.
      LargestAllocation::reset();
      EXPECT_FALSE(seq.read(in));
      EXPECT_LT(LargestAllocation::largest(), size_t(1) << 20);
      EXPECT_EQ(seq, seq_of({1}));
    }
  }
}

TEST(OctetSeq, ComparisonAndSharing) {
  _IOP_OctetSeq null_seq;
  const Bytes zero_count = little_count(0, 0);
  _IOP_SequenceInStream in(uint32_t(zero_count.size()), zero_count.data());
  _IOP_OctetSeq empty_body = seq_of({7});
  ASSERT_TRUE(empty_body.read(in));
  EXPECT_EQ(_IOP_OctetSeq::compare(null_seq, empty_body), 0);

  const _IOP_OctetSeq a = seq_of({1, 2, 3});
  EXPECT_EQ(_IOP_OctetSeq::compare(a, seq_of({1, 2, 3})), 0);
  // 1 means different, not greater: {1, 2, 3} gives 1 against {1, 2, 4} as well as against {1, 2},
  // so the result cannot be used for sorting.
  EXPECT_EQ(_IOP_OctetSeq::compare(a, seq_of({1, 2, 4})), 1);
  EXPECT_EQ(_IOP_OctetSeq::compare(a, seq_of({1, 2})), 1);
  EXPECT_EQ(_IOP_OctetSeq::compare(a, null_seq), 1);

  _IOP_OctetSeq copy = a;
  EXPECT_EQ(copy.data(), a.data()) << "a copy shares the body";
  copy = copy;
  EXPECT_EQ(copy.data(), a.data());
  _IOP_OctetSeq moved = std::move(copy);
  EXPECT_EQ(moved.data(), a.data());
  moved = seq_of({5});
  EXPECT_EQ(a, seq_of({1, 2, 3})) << "the other handle keeps the body";
}

}  // namespace
