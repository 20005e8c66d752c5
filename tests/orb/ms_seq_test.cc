// Chunked sequence storage: chunk sizes, stable addresses, shrink and regrow,
// and the language mapping's sequences built on it.
#include "cdr_test_streams.h"
#include "cindral/ms_seq.h"
#include "cindral/vek_sequence.h"
#include "iop/octet_seq.h"
#include "test_records.h"

#include <gtest/gtest.h>

namespace {

// Follows the chain from the first chunk, so the capacities come in element order. A sequence
// without storage gives an empty list.
template <class T>
std::vector<uint32_t> capacities(const MS_Seq<T>& seq) {
  std::vector<uint32_t> found;
  for (auto* chunk = seq.first_chunk(); chunk != nullptr; chunk = chunk->next) found.push_back(chunk->capacity);
  return found;
}

// The three values equal 512 octets divided by the element size, rounded down: 512 / 4 = 128, 512
// / 2 = 256, and 512 / 48 = 10 with 32 octets left over.
TEST(MsSeq, ChunkCapacitiesFollowTheSmallestChunkRule) {
  EXPECT_EQ(MS_Seq<uint32_t>::kSmallestChunk, 128u);
  EXPECT_EQ(MS_Seq<uint16_t>::kSmallestChunk, 256u);
  struct Wide { char bytes[48]; };
  EXPECT_EQ(MS_Seq<Wide>::kSmallestChunk, 10u);

  const struct {
    const char* name;
    // Set one after another on the same sequence; chunks holds the capacities expected after the
    // last of them.
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> chunks;
  } rows[] = {
      {"one element: a smallest chunk", {1}, {128}},
      {"grown past it: a second chunk", {1, 129}, {128, 128}},
      {"grown to 200", {1, 200}, {128, 128}},
      {"sized at once: exactly", {5}, {5}},
      {"then one more: a smallest chunk", {5, 6}, {5, 128}},
      {"sized to 200, then 201", {200, 201}, {200, 128}},
      {"a large jump gets what it needs", {1, 1000}, {128, 872}},
      {"shrunk into the first chunk", {1, 300, 100}, {128}},
      {"emptied", {300, 0}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MS_Seq<uint32_t> seq;
    // Growth first uses the room left, then adds one chunk for what is missing, at least a
    // smallest one. From 1 to 200, 72 elements are missing and 128 are added; from 1 to 1000, 872
    // are missing and exactly that is added. An empty sequence set to 5 gets a chunk of just 5.
    for (uint32_t n : row.lengths) ASSERT_TRUE(seq.set_length(n));
    EXPECT_EQ(capacities(seq), row.chunks);
    EXPECT_EQ(seq.length(), row.lengths.back());
  }
}

TEST(MsSeq, ElementsNeverMoveAndNewOnesStartAtZero) {
  MS_Seq<uint32_t> seq;
  ASSERT_TRUE(seq.set_length(1));
  seq[0] = 41;
  // Kept across the growth to 500, which needs a second chunk of 372. Chunks are added and never
  // copied into larger ones, so pointers to elements stay valid while a sequence grows.
  uint32_t* first = &seq[0];
  ASSERT_TRUE(seq.set_length(500));
  EXPECT_EQ(&seq[0], first);
  for (uint32_t i = 1; i < 500; ++i) ASSERT_EQ(seq[i], 0u) << i;
  for (uint32_t i = 0; i < 500; ++i) seq[i] = i;
  // Backwards and forwards, through the cursor and the reading form alike.
  const MS_Seq<uint32_t>& reading = seq;
  // The index is tested before it is lowered, so the unsigned counter runs from 499 to 0 without
  // wrapping round. Going backwards crosses the chunk boundary against the direction of the chain.
  for (uint32_t i = 500; i-- > 0;) ASSERT_EQ(reading[i], i);
  for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(seq[i], i);
  // append returns the index of the new element, which is the length before the call.
  EXPECT_EQ(seq.append(7), 500);
  EXPECT_EQ(seq[500], 7u);
}

TEST(MsSeq, ShrinkAndRegrow) {
  MS_Seq<uint32_t> seq;
  ASSERT_TRUE(seq.set_length(10));
  for (uint32_t i = 0; i < 10; ++i) seq[i] = i + 1;
  // The only chunk stays, since three elements still live in it, and the dropped ones are not
  // cleared. Code that needs zeros after regrowing must write them itself.
  ASSERT_TRUE(seq.set_length(3));
  ASSERT_TRUE(seq.set_length(10));
  EXPECT_EQ(seq[9], 10u) << "growing again inside the chunk brings back earlier values";
  ASSERT_TRUE(seq.set_length(0));
  EXPECT_EQ(seq.first_chunk(), nullptr);
  ASSERT_TRUE(seq.set_length(10));
  EXPECT_EQ(seq[9], 0u) << "after storage was freed, new elements start at zero";
}

TEST(MsSeq, StorageThatCannotBeHadFailsAndChangesNothing) {
  MS_Seq<uint64_t> seq;
  ASSERT_TRUE(seq.set_length(3));
  seq[2] = 5;
  // Almost 2^32 elements of 8 octets would need close to 32 GiB. The length may change only once
  // the storage is there, so the old length and values must survive the refusal.
  EXPECT_FALSE(seq.set_length(0xFFFFFFF0u));
  EXPECT_EQ(seq.length(), 3u);
  EXPECT_EQ(seq[2], 5u);
}

TEST(VekSequence, CopiesAreDeepAndElementsAreSetThroughHolders) {
  _VEK_Sequence<Inner> items;
  ASSERT_TRUE(items.set_length(20));
  items[19].label = _Cindral_String("last");
  _VEK_Sequence<Inner> copy = items;
  ASSERT_EQ(copy.length(), 20u);
  // Different addresses with equal labels show that the elements themselves were copied, not just
  // a pointer to them.
  EXPECT_NE(&copy[19], &items[19]);
  EXPECT_EQ(copy[19].label, items[19].label);

  // Adopting a record copies it into the sequence and destroys the holder's one.
  _Cindral_ValueHolder made = Inner::_representation().create_value();
  ASSERT_NE(Inner::extract(made), nullptr);
  Inner::extract(made)->id = 77;
  // The holder's record is gone after this call, so made is neither used nor released again.
  ASSERT_TRUE(items.set_element(3, made, CINDRAL_ADOPT));
  EXPECT_EQ(items[3].id, 77);
  EXPECT_FALSE(items.set_element(3, _Cindral_ValueHolder(), CINDRAL_COPY));
  // Index 20 equals the length. set_element replaces existing elements and does not grow the
  // sequence.
  EXPECT_FALSE(items.set_element(20, items.element(0), CINDRAL_COPY));

  _VEK_Sequence<uint32_t> numbers;
  ASSERT_TRUE(numbers.set_length(2));
  uint32_t nine = 9;
  ASSERT_TRUE(numbers.set_element(1, _Cindral_ValueHolder::from_ulong(&nine), CINDRAL_COPY));
  EXPECT_EQ(numbers[1], 9u);
  uint16_t other_kind = 1;
  // The value 1 would fit, but the holder's kind must match the element type; nothing is
  // converted.
  EXPECT_FALSE(numbers.set_element(1, _Cindral_ValueHolder::from_ushort(&other_kind), CINDRAL_COPY));
  // The reference points at the element in place, so a write through it changes the sequence. An
  // index past the end gives an empty holder.
  EXPECT_EQ(numbers.element_reference(1).cell(), &numbers[1]);
  EXPECT_TRUE(numbers.element_reference(2).is_empty());
}

TEST(OctetSequence, OwnedAndBorrowedBuffers) {
  unsigned char borrowed[] = {1, 2, 3};
  _VEK_Sequence<unsigned char> seq;
  // The sequence keeps the pointer without copying, so the array has to outlive both seq and its
  // copy.
  ASSERT_EQ(seq.replace(borrowed, 3, CINDRAL_BORROW), 1);
  _VEK_Sequence<unsigned char> shared = seq;
  EXPECT_EQ(shared.buffer(), borrowed) << "a copy of a borrowed buffer shares it";
  EXPECT_EQ(seq.replace(borrowed, 2, CINDRAL_COPY), 0) << "a borrowed buffer stays installed";
  EXPECT_EQ(seq.buffer(), borrowed);

  _VEK_Sequence<unsigned char> owned;
  ASSERT_EQ(owned.replace(borrowed, 3, CINDRAL_COPY), 1);
  _VEK_Sequence<unsigned char> copy = owned;
  EXPECT_NE(copy.buffer(), owned.buffer()) << "a copy of an owned buffer is private";
  EXPECT_EQ(copy.buffer()[2], 3);
  // The sequence takes over an array made with new[], so the test does not delete it.
  ASSERT_EQ(owned.replace(new unsigned char[1]{9}, 1, CINDRAL_ADOPT), 1);
  EXPECT_EQ(owned.buffer()[0], 9);

  EXPECT_EQ(*static_cast<uint8_t*>(owned.element(0).cell()), 9);
  EXPECT_TRUE(owned.element(1).is_empty());
  // Octets are changed through the buffer or with replace: set_element refuses even a valid value
  // from the same sequence.
  EXPECT_FALSE(owned.set_element(0, owned.element(0), CINDRAL_COPY));
  ASSERT_TRUE(owned.set_length(3)) << "growing moves the octets into a larger buffer";
  EXPECT_EQ(owned.buffer()[0], 9);
  EXPECT_EQ(owned.buffer()[2], 0);
}

TEST(OctetSequence, WireFormAndFailedReads) {
  _VEK_Sequence<unsigned char> empty;
  CollectingOutStream out(4);
  ASSERT_TRUE(out.put_object(empty));
  EXPECT_EQ(out.all(), (Bytes{0, 0, 0, 0})) << "a count and no block";

  _VEK_Sequence<unsigned char> seq;
  TrickleInStream zero(Bytes{0, 0, 0, 0});
  ASSERT_TRUE(zero.get_object(seq));
  EXPECT_EQ(seq.length(), 0u);
  EXPECT_NE(seq.buffer(), nullptr) << "an empty buffer of its own";

  unsigned char old[] = {4, 5};
  ASSERT_EQ(seq.replace(old, 2, CINDRAL_COPY), 1);
  unsigned char* before = seq.buffer();
  // The count promises 3 octets but only 2 follow. The old buffer may be replaced only after the
  // whole block has arrived, so its address and length stay the same.
  TrickleInStream cut(Bytes{3, 0, 0, 0, 9, 9});
  EXPECT_FALSE(cut.get_object(seq)) << "the block is cut short";
  EXPECT_EQ(seq.buffer(), before);
  EXPECT_EQ(seq.length(), 2u);

  TrickleInStream three(Bytes{3, 0, 0, 0, 7, 8, 9});
  ASSERT_TRUE(three.get_object(seq));
  EXPECT_EQ(seq.length(), 3u);
  EXPECT_EQ(seq.buffer()[2], 9);
  EXPECT_TRUE(seq.owns_buffer());
  // Compares the octets by value, against a sequence built directly from the buffer.
  EXPECT_EQ(_IOP_OctetSeq(seq), _IOP_OctetSeq(3, seq.buffer()));
}

}  // namespace
