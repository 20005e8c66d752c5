// The scanner's CDR encoder and decoder against bytes derived by hand.
#include "sim/cdr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>

namespace {

using sim::ByteOrder;
using sim::CdrReader;
using sim::CdrWriter;
using Bytes = std::vector<uint8_t>;

void WriteMixed(CdrWriter& w) {
  w.put_octet(0xAB);
  w.put_ushort(0x1234);
  w.put_ulong(0xDEADBEEF);
  w.put_long(-2);
  w.put_string("Hello");
  w.put_string("");
  w.put_octets(Bytes{1, 2, 3});
  w.put_ushort(7);
}

void CheckMixed(CdrReader& r) {
  uint8_t o = 0;
  uint16_t s = 0, s2 = 0;
  uint32_t u = 0;
  int32_t l = 0;
  std::string hello = "x", empty = "x";
  Bytes seq;
  ASSERT_TRUE(r.get_octet(o) && r.get_ushort(s) && r.get_ulong(u) && r.get_long(l) &&
              r.get_string(hello) && r.get_string(empty) && r.get_octets(seq) && r.get_ushort(s2));
  EXPECT_EQ(o, 0xAB);
  EXPECT_EQ(s, 0x1234);
  EXPECT_EQ(u, 0xDEADBEEFu);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(hello, "Hello");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(seq, (Bytes{1, 2, 3}));
  EXPECT_EQ(s2, 7);
  EXPECT_EQ(r.remaining(), 0u);
}

struct GoldenRow {
  const char* name;
  ByteOrder order;
  Bytes bytes;
};

const GoldenRow kMixed[] = {
    {"little-endian", ByteOrder::kLittle,
     {
         0xAB,                    // 0: octet
         0x00,                    // 1: pad to 2
         0x34, 0x12,              // 2: ushort 0x1234
         0xEF, 0xBE, 0xAD, 0xDE,  // 4: ulong 0xDEADBEEF
         0xFE, 0xFF, 0xFF, 0xFF,  // 8: long -2
         0x05, 0x00, 0x00, 0x00,  // 12: string count 5, no NUL counted
         'H', 'e', 'l', 'l', 'o', // 16: the characters, no NUL sent
         0x00, 0x00, 0x00,        // 21: pad to 24
         0x00, 0x00, 0x00, 0x00,  // 24: the empty string: count 0 alone
         0x03, 0x00, 0x00, 0x00,  // 28: octet sequence count 3
         0x01, 0x02, 0x03,        // 32: its octets
         0x00,                    // 35: pad to 36
         0x07, 0x00,              // 36: ushort 7
     }},
    {"big-endian", ByteOrder::kBig,
     {
         0xAB,                    // 0: octet
         0x00,                    // 1: pad to 2
         0x12, 0x34,              // 2: ushort 0x1234
         0xDE, 0xAD, 0xBE, 0xEF,  // 4: ulong 0xDEADBEEF
         0xFF, 0xFF, 0xFF, 0xFE,  // 8: long -2
         0x00, 0x00, 0x00, 0x05,  // 12: string count 5
         'H', 'e', 'l', 'l', 'o', // 16: the characters
         0x00, 0x00, 0x00,        // 21: pad to 24
         0x00, 0x00, 0x00, 0x00,  // 24: the empty string
         0x00, 0x00, 0x00, 0x03,  // 28: octet sequence count 3
         0x01, 0x02, 0x03,        // 32: its octets
         0x00,                    // 35: pad to 36
         0x00, 0x07,              // 36: ushort 7
     }},
};

TEST(Cdr, WritesAndReadsGoldenBytesInBothOrders) {
  for (const GoldenRow& row : kMixed) {
    SCOPED_TRACE(row.name);
    CdrWriter w(row.order);
    WriteMixed(w);
    EXPECT_EQ(w.bytes(), row.bytes);
    CdrReader r(row.bytes, row.order);
    CheckMixed(r);
  }
}

TEST(Cdr, AlignmentCountsFromTheOrigin) {
  // A message body starts at 12: an octet there, then an unsigned long at 16.
  CdrWriter body(ByteOrder::kLittle, 12);
  body.put_octet(1);
  body.put_ulong(9);
  EXPECT_EQ(body.bytes(), (Bytes{0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00}));
  EXPECT_EQ(body.position(), 20u);

  // At origin 13 the first unsigned long needs three pad octets; a short at an
  // odd position needs one; an octet never does.
  CdrWriter odd(ByteOrder::kBig, 13);
  odd.put_ulong(9);
  odd.put_octet(2);
  odd.put_ushort(3);
  EXPECT_EQ(odd.bytes(), (Bytes{0, 0, 0, 0, 0, 0, 9, 2, 0, 0, 3}));

  CdrReader r(odd.bytes(), ByteOrder::kBig, 13);
  uint32_t u = 0;
  uint8_t o = 0;
  uint16_t s = 0;
  ASSERT_TRUE(r.get_ulong(u) && r.get_octet(o) && r.get_ushort(s));
  EXPECT_EQ(u, 9u);
  EXPECT_EQ(s, 3u);
}

TEST(Cdr, EncapsulationAnnouncesItsOrder) {
  CdrWriter w = sim::BeginEncapsulation(ByteOrder::kLittle);
  w.put_ulong(5);
  EXPECT_EQ(w.bytes(), (Bytes{0x01, 0, 0, 0, 0x05, 0, 0, 0}));

  const Bytes big = {0x00, 0xEE, 0xEE, 0xEE, 0x00, 0x00, 0x00, 0x05};
  CdrReader r = sim::OpenEncapsulation(big);
  uint32_t v = 0;
  ASSERT_TRUE(r.get_ulong(v));
  EXPECT_EQ(v, 5u);
  EXPECT_FALSE(sim::OpenEncapsulation(Bytes{}).ok());
}

struct FailRow {
  const char* name;
  Bytes bytes;
  std::function<bool(CdrReader&)> read;
};

TEST(Cdr, RefusesWhatDoesNotFit) {
  std::string s;
  Bytes seq;
  uint32_t u = 0;
  uint16_t h = 0;
  uint8_t o = 0;
  const FailRow rows[] = {
      {"unsigned long cut short", {1, 2, 3}, [&](CdrReader& r) { return r.get_ulong(u); }},
      {"pad past the end", {1}, [&](CdrReader& r) { return r.get_octet(o) && r.get_ushort(h); }},
      {"string count one past what remains", {4, 0, 0, 0, 'a', 'b', 'c'},
       [&](CdrReader& r) { return r.get_string(s); }},
      {"string count of 2^31", {0, 0, 0, 0x80, 'a'}, [&](CdrReader& r) { return r.get_string(s); }},
      {"octet sequence count one past what remains", {3, 0, 0, 0, 1, 2},
       [&](CdrReader& r) { return r.get_octets(seq); }},
      {"element count past what remains", {0, 0, 0, 0, 0, 0, 0, 0},
       [&](CdrReader& r) { return r.check_count(3, 4); }},
  };
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.name);
    CdrReader r(row.bytes, ByteOrder::kLittle);
    EXPECT_FALSE(row.read(r));
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.get_octet(o)) << "a failure sticks";
  }
}

TEST(Cdr, SourceIsAskedOnlyForWhatIsNeeded) {
  const Bytes stream = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 7, 0, 0, 0};
  Bytes given;
  std::vector<size_t> asked;
  auto source = [&](size_t total) {
    asked.push_back(total);
    given.assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(std::min(total, stream.size())));
    return std::span<const uint8_t>(given);
  };
  CdrReader r(source, 1024, ByteOrder::kLittle, 12);
  std::string s;
  uint32_t v = 0;
  ASSERT_TRUE(r.get_string(s) && r.get_ulong(v));
  EXPECT_EQ(s, "abcde");
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(asked, (std::vector<size_t>{4, 9, 16}));  // count, text, pad and value
  EXPECT_TRUE(std::ranges::equal(r.octets(), stream));

  // A count beyond the cap fails before the source is asked for the text.
  CdrReader capped(source, 8, ByteOrder::kLittle, 12);
  asked.clear();
  EXPECT_FALSE(capped.get_string(s));
  EXPECT_EQ(asked, (std::vector<size_t>{4}));
}

// A source may give more than it was asked for (what has arrived): the reader
// reads it where it is, asks again only for what runs past it, and fails
// when the source cannot give enough. What had arrived before the reader was
// made is read without asking.
TEST(Cdr, SourceGivingMoreIsAskedOnlyPastIt) {
  const Bytes stream = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 7, 0, 0, 0, 9};
  const struct {
    const char* name;
    size_t arrived;  // octets there when the reader is made
    size_t first;    // octets the source gives when first asked
    size_t later;    // and when asked again
    std::vector<size_t> asked;
    bool ok;
  } rows[] = {
      {"all at once", 0, 17, 17, {4}, true},
      {"the pad runs past", 0, 10, 17, {4, 16}, true},
      {"the stream ends inside the pad", 0, 10, 10, {4, 16}, false},
      {"the stream ends inside the value", 0, 10, 14, {4, 16}, false},
      {"all there before", 17, 17, 17, {}, true},
      {"the text there before", 9, 17, 17, {16}, true},
      {"the count there before, the stream ends in the text", 4, 8, 8, {9}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<size_t> asked;
    auto source = [&](size_t total) {
      asked.push_back(total);
      return std::span(stream).first(asked.size() == 1 ? row.first : row.later);
    };
    CdrReader r(source, 1024, ByteOrder::kLittle, 12, std::span(stream).first(row.arrived));
    std::string s;
    uint32_t v = 0;
    EXPECT_EQ(r.get_string(s) && r.get_ulong(v), row.ok);
    EXPECT_EQ(asked, row.asked);
    if (row.ok) {
      EXPECT_EQ(v, 7u);
    }
  }
}

}  // namespace
