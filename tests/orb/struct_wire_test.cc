// Structs, sequences of structs and arrays on the wire: golden octets in both
// byte orders, round trips through tiny buffers and trickling reads, reads
// in place, and hostile counts.
#include "cdr_test_streams.h"
#include "iop/sequence_stream.h"
#include "largest_allocation.h"
#include "test_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

Bytes written(_Cindral_TxType& value, bool big_endian, uint32_t capacity = 8) {
  CollectingOutStream out(capacity);
  ReversingOutStream reversed(out);
  _Cindral_Transport_OutStream& to = big_endian ? static_cast<_Cindral_Transport_OutStream&>(reversed) : out;
  EXPECT_TRUE(to.put_object(value));
  return out.all();
}

bool read(_Cindral_TxType& value, const Bytes& wire, bool big_endian, bool end_known = false) {
  TrickleInStream in(wire, end_known);
  if (big_endian) in.set_byte_order(0);
  return _Cindral_ValueHolder::from_object(&value).unmarshal(in);
}

Inner inner_of(int32_t id, const char* label) {
  Inner made;
  made.id = id;
  made.label = _Cindral_String(label);
  return made;
}

// The small record of the golden rows.
void fill_small(Outer& outer) {
  outer.title = _Cindral_String("ab");
  outer.flag = 1;
  outer.width = 0x0102;
  outer.inner = inner_of(7, "xyz");
  ASSERT_TRUE(outer.items.set_length(2));
  outer.items[0] = inner_of(1, "");
  outer.items[1] = inner_of(2, "q");
  std::memcpy(outer.tag.buffer(), "TAGS", 4);
  unsigned char data[] = {0xAA, 0xBB};
  ASSERT_EQ(outer.data.replace(data, 2, CINDRAL_COPY), 1);
}

const Bytes kSmallLittle = {
    0x02, 0, 0, 0, 'a', 'b',        // name: count 2 (no NUL counted), "ab"
    0x01,                           // flag: one octet
    0x00, 0x02, 0x01,               // pad to 8, width 0x0102
    0, 0, 0x07, 0, 0, 0,            // pad to 12, inner.id 7
    0x03, 0, 0, 0, 'x', 'y', 'z',   // inner.label "xyz"
    0x00, 0x02, 0, 0, 0,            // pad to 24, items: count 2
    0x01, 0, 0, 0, 0, 0, 0, 0,      // items[0]: id 1, label null: count 0 and nothing else
    0x02, 0, 0, 0, 0x01, 0, 0, 0, 'q',  // items[1]: id 2, label "q"
    'T', 'A', 'G', 'S',             // tag: four chars, no count
    0, 0, 0, 0x02, 0, 0, 0,         // pad to 52, data: count 2
    0xAA, 0xBB,                     // the octets in one block
};

const Bytes kSmallBig = {
    0, 0, 0, 0x02, 'a', 'b',
    0x01,
    0x00, 0x01, 0x02,
    0, 0, 0, 0, 0, 0x07,
    0, 0, 0, 0x03, 'x', 'y', 'z',
    0x00, 0, 0, 0, 0x02,
    0, 0, 0, 0x01, 0, 0, 0, 0,
    0, 0, 0, 0x02, 0, 0, 0, 0x01, 'q',
    'T', 'A', 'G', 'S',
    0, 0, 0, 0, 0, 0, 0x02,
    0xAA, 0xBB,
};

struct GoldenRow {
  const char* name;
  bool big_endian;
  const Bytes& wire;
};

const GoldenRow kGolden[] = {{"little-endian", false, kSmallLittle}, {"big-endian", true, kSmallBig}};

TEST(StructWire, GoldenOctetsInBothByteOrders) {
  Outer outer;
  fill_small(outer);
  for (const GoldenRow& row : kGolden) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(written(outer, row.big_endian), row.wire);

    Outer back;
    ASSERT_TRUE(read(back, row.wire, row.big_endian));
    EXPECT_EQ(std::string(back.title.c_str()), "ab");
    EXPECT_EQ(back.flag, 1);
    EXPECT_EQ(back.width, 0x0102);
    EXPECT_EQ(back.inner.id, 7);
    EXPECT_EQ(std::string(back.inner.label.c_str()), "xyz");
    ASSERT_EQ(back.items.length(), 2u);
    EXPECT_EQ(back.items[0].id, 1);
    EXPECT_TRUE(back.items[0].label.is_null()) << "a count of 0 reads back as the null string";
    EXPECT_EQ(std::string(back.items[1].label.c_str()), "q");
    EXPECT_EQ(std::string(back.tag.buffer(), 4), "TAGS");
    ASSERT_EQ(back.data.length(), 2u);
    EXPECT_EQ(back.data.buffer()[1], 0xBB);
  }
}

// More items than one chunk holds, through an 8-octet buffer and 1-3 octet refills.
TEST(StructWire, LongSequenceOfStructsRoundTripsInBothByteOrders) {
  constexpr uint32_t kItems = 3 * MS_Seq<Inner>::kSmallestChunk + 1;
  Outer outer;
  fill_small(outer);
  ASSERT_TRUE(outer.items.set_length(kItems));
  for (uint32_t i = 0; i < kItems; ++i) outer.items[i] = inner_of(int32_t(i * 1000), std::to_string(i).c_str());
  ASSERT_NE(outer.items.first_chunk()->next, nullptr) << "the items span chunks";
  const Bytes little = written(outer, false);

  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    Outer back;
    ASSERT_TRUE(read(back, written(outer, big_endian), big_endian));
    ASSERT_EQ(back.items.length(), kItems);
    EXPECT_EQ(back.items[kItems - 1].id, int32_t((kItems - 1) * 1000));
    EXPECT_EQ(std::string(back.items[kItems - 1].label.c_str()), std::to_string(kItems - 1));
    EXPECT_EQ(written(back, false), little);
  }
}

// Reads go into the caller's own storage: a borrowed holder, elements that
// stay where they are, members reached through their references.
TEST(StructWire, ReadsInPlaceIntoBorrowedHolders) {
  Outer outer;
  ASSERT_TRUE(outer.items.set_length(2));
  Inner* first = &outer.items[0];
  ASSERT_TRUE(read(outer, kSmallLittle, false));
  EXPECT_EQ(&outer.items[0], first) << "same length: the elements were read where they lie";
  EXPECT_EQ(first->id, 1);

  // A member's own holder reads just that member, into the field.
  const Bytes label = {0x02, 0, 0, 0, 'h', 'i'};
  TrickleInStream in(label);
  const _Cindral_ValueHolder member = outer.inner.member_reference(1);
  EXPECT_EQ(member.object(), static_cast<_Cindral_TxType*>(&outer.inner.label));
  ASSERT_TRUE(member.unmarshal(in));
  EXPECT_EQ(std::string(outer.inner.label.c_str()), "hi");

  int32_t id = 0;
  const Bytes long_seven = {0x07, 0, 0, 0};
  TrickleInStream seven(long_seven);
  ASSERT_TRUE(_Cindral_ValueHolder::from_long(&id).unmarshal(seven));
  EXPECT_EQ(id, 7);
}

TEST(StructWire, AFailedMemberStopsTheReadAndKeepsWhatCameBefore) {
  // name and flag are there; width is cut off after one octet.
  const Bytes cut(kSmallLittle.begin(), kSmallLittle.begin() + 9);
  Outer outer;
  outer.width = 99;
  EXPECT_FALSE(read(outer, cut, false));
  EXPECT_EQ(std::string(outer.title.c_str()), "ab");
  EXPECT_EQ(outer.flag, 1);
  EXPECT_EQ(outer.width, 99);
}

TEST(StructWire, ArraysTravelWithoutACount) {
  _VEK_Array<4, char> tag;
  std::memcpy(tag.buffer(), "MARK", 4);
  EXPECT_EQ(written(tag, false), (Bytes{'M', 'A', 'R', 'K'}));
  _VEK_Array<256, unsigned char> table;
  for (uint32_t i = 0; i < 256; ++i) table[i] = uint8_t(i);
  const Bytes octets = written(table, false);
  ASSERT_EQ(octets.size(), 256u);
  EXPECT_EQ(octets[255], 255);
  EXPECT_EQ((_VEK_Array<4, char>::_type().kind()), tk_array);
}

// A count from the wire that the stream cannot hold fails before anything is
// allocated for it, and the value keeps what it had.
TEST(StructWire, HostileCountsFailWithoutALargeAllocation) {
  struct Row {
    const char* name;
    size_t count_at;  // octet offset of the count in kSmallLittle
    uint32_t count;
  };
  const Row rows[] = {
      {"name length 2^32-1", 0, 0xFFFFFFFFu},
      {"name length 2^31", 0, 0x80000000u},
      {"items 2^32-1", 24, 0xFFFFFFFFu},
      {"items 2^32-16 on reused storage", 24, 0xFFFFFFF0u},
      {"items beyond the octets left", 24, 100},
      {"data 2^32-1", 52, 0xFFFFFFFFu},
  };
  for (const Row& row : rows) {
    for (bool end_known : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (end_known ? ", end known" : ", end unknown"));
      if (!end_known && row.count == 100) continue;  // without an end, 100 is a fair count
      Bytes wire = kSmallLittle;
      std::memcpy(wire.data() + row.count_at, &row.count, 4);
      Outer outer;
      fill_small(outer);
      ASSERT_TRUE(outer.items.set_length(5));
      Inner* reused = &outer.items[0];
      LargestAllocation::reset();
      EXPECT_FALSE(read(outer, wire, false, end_known));
      EXPECT_LT(LargestAllocation::largest(), size_t(1) << 20);
      EXPECT_EQ(outer.items.length(), row.count_at == 52 ? 2u : 5u);
      EXPECT_EQ(&outer.items[0], reused);
      if (row.count_at == 52) {
        EXPECT_EQ(outer.data.length(), 2u) << "the octets stay";
      }
    }
  }
}

TEST(StructWire, StructBaseAnswersFromTheTypeObject) {
  Outer outer;
  EXPECT_EQ(std::string(outer.repository_id().c_str()), "IDL:Outer:1.0");
  EXPECT_EQ(std::string(outer.name().c_str()), "Outer");
  EXPECT_EQ(outer.member_count(), 7u);
  EXPECT_EQ(std::string(outer.member_name(4).c_str()), "items");
  EXPECT_EQ(outer.member_type(4).kind(), tk_sequence);
  EXPECT_TRUE(outer.member_name(7).is_null());
  EXPECT_TRUE(outer.member_type(7).is_empty());
  EXPECT_EQ(outer.items.element_type().kind(), tk_struct);
  EXPECT_EQ(outer.items.bound(), 0u);
}

TEST(StructWire, NarrowAndCastReachTheRecordAndItsInterfaces) {
  Outer outer;
  const _Cindral_ValueHolder holder = _Cindral_ValueHolder::from_object(&outer);
  EXPECT_EQ(Outer::extract(holder), &outer);
  EXPECT_EQ(Inner::extract(holder), nullptr);
  EXPECT_EQ(holder.get(_Cindral_AddressableStruct::_addressable_representation()),
            static_cast<_Cindral_AddressableStruct*>(&outer));
  EXPECT_EQ(holder.cast(_Cindral_StructBase::class_id()), static_cast<_Cindral_StructBase*>(&outer));
  EXPECT_EQ(holder.cast(_Cindral_SequenceBase::class_id()), nullptr);
  _Cindral_ValueHolder items = _Cindral_ValueHolder::from_object(&outer.items);
  EXPECT_EQ(items.cast(_Cindral_SequenceBase::class_id()), static_cast<_Cindral_SequenceBase*>(&outer.items));
  EXPECT_EQ(items.get(_Cindral_AddressableStruct::_addressable_representation()), nullptr);

  _Cindral_ValueHolder copy = holder.clone();
  Outer* cloned = Outer::extract(copy);
  ASSERT_NE(cloned, nullptr);
  EXPECT_NE(cloned, &outer);
  copy.release_value();
}

}  // namespace
