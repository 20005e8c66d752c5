// The broker's string: construction rules, sharing, lazy concatenation, and
// the wire form without a terminating NUL.
#include "cdr_test_streams.h"
#include "cindral/string.h"
#include "cindral/mapping.h"
#include "cindral/value_holder.h"
#include "iop/sequence_stream.h"
#include "largest_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A null string answers nullptr from c_str(), and building a std::string from nullptr is
// undefined, so it is shown as "<null>" instead. The conversion stops at the first NUL, which is
// why padded text is compared with memcmp below.
std::string text_of(const _Cindral_String& s) { return s.c_str() != nullptr ? std::string(s.c_str()) : "<null>"; }

TEST(String, EveryEmptyTextIsTheNullString) {
  // A length of -1 means the text is measured, and a measured length of 0 gives the null string.
  // On the next line the null pointer decides, whatever length comes with it.
  const _Cindral_String from_empty("", -1);
  const _Cindral_String from_null(nullptr, 5);
  const _Cindral_String defaulted;
  for (const _Cindral_String* s : {&from_empty, &from_null, &defaulted}) {
    EXPECT_TRUE(s->is_null());
    EXPECT_EQ(s->length(), 0);
    EXPECT_EQ(s->c_str(), nullptr);
    EXPECT_EQ(*s, defaulted);
  }
  // An adopted empty buffer is freed at once (the sanitizer build would see a leak).
  char* buffer = new char[1]{'\0'};
  // CINDRAL_ADOPT hands the buffer over, so the test must not delete it, even though no string is
  // left holding it.
  EXPECT_TRUE(_Cindral_String(buffer, -1, CINDRAL_ADOPT).is_null());
}

TEST(String, LengthGivenAgainstTheText) {
  // An explicit 0 is not the same as a measured 0: this string keeps a body and answers "" from a
  // real pointer. It is therefore unequal to the null string although both have length 0.
  const _Cindral_String none("abc", 0);
  EXPECT_FALSE(none.is_null()) << "a body of length 0 is not the null string";
  EXPECT_EQ(none.length(), 0);
  EXPECT_STREQ(none.c_str(), "");
  EXPECT_NE(none, _Cindral_String());

  const _Cindral_String two("hello", 2);
  EXPECT_EQ(two.length(), 2);
  EXPECT_EQ(text_of(two), "he");

  const _Cindral_String padded("ab", 4);  // a shorter text is padded with NULs
  EXPECT_EQ(padded.length(), 4);
  // Five octets are compared: 'a', 'b', the two padding NULs and the terminator behind the four
  // counted characters. A plain C string comparison would stop after "ab" and miss the padding.
  EXPECT_EQ(std::memcmp(padded.c_str(), "ab\0\0", 5), 0);
}

TEST(String, CopiesShareOneBodyAndSelfAssignmentKeepsIt) {
  _Cindral_String a("shared");
  _Cindral_String b = a;
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.references(), 2);
  // The count must stay at 2: letting the body go without taking it again would leave 1, and
  // taking it without letting go would leave 3.
  b = b;
  EXPECT_EQ(b.references(), 2);
  EXPECT_EQ(text_of(b), "shared");
  // Assigning another text drops b's hold on the shared body, so a is its one remaining holder.
  b = _Cindral_String("other");
  EXPECT_EQ(a.references(), 1);
  EXPECT_EQ(b.set(-1, "set", CINDRAL_COPY), 1);
  EXPECT_EQ(text_of(b), "set");
}

TEST(String, ConcatenationIsFlattenedOnFirstUse) {
  const _Cindral_String prefix("IOR:");
  const _Cindral_String digits("0A1B");
  _Cindral_String joined = prefix + digits;
  // The length is 4 + 4, known without joining the characters. These checks must come before
  // text_of, because asking for the characters is what flattens the string and drops the parts'
  // counts from 2 to 1.
  EXPECT_EQ(joined.length(), 8);
  EXPECT_EQ(prefix.references(), 2) << "the concatenation still holds its parts";
  EXPECT_EQ(text_of(joined), "IOR:0A1B");
  EXPECT_EQ(prefix.references(), 1) << "flattened: the parts are let go";
  EXPECT_EQ(digits.references(), 1);
  EXPECT_EQ(text_of(_Cindral_String() + digits), "0A1B");
  // Joining with the null string makes no new text: the equal pointers show that the result uses
  // the body of digits itself.
  EXPECT_EQ((digits + _Cindral_String()).c_str(), digits.c_str());
}

// Each step makes the whole chain so far the left part of a new concatenation, and nothing in the
// loop asks for characters. The single text_of at the end has to resolve 2000 nested levels,
// giving 2001 characters that begin "aab".
TEST(String, ANestedChainFlattensLeftToRight) {
  _Cindral_String chain("a");
  std::string expected = "a";
  for (int i = 0; i < 2000; ++i) {
    const std::string piece(1, char('a' + i % 26));
    chain = chain + _Cindral_String(piece.c_str());
    expected += piece;
  }
  EXPECT_EQ(text_of(chain), expected);
}

// Many threads asking for the characters of one shared concatenation at once
// see the same flat text (the sanitizer build checks the memory).
TEST(String, SharedConcatenationIsFlattenedOnceUnderRace) {
  for (int round = 0; round < 50; ++round) {
    // Each round needs a fresh concatenation, since a string that is already flat leaves nothing
    // to race for. Its right part is itself a concatenation, so flattening has to go down more
    // than one level.
    const _Cindral_String joined = _Cindral_String("left-") + (_Cindral_String("middle-") + _Cindral_String("right"));
    std::vector<std::thread> readers;
    std::vector<const char*> seen(8);
    for (size_t t = 0; t < seen.size(); ++t) {
      // The index is captured by value because the loop goes on changing it. Each thread writes
      // its own slot of a vector that is never resized, so the slots need no lock.
      readers.emplace_back([&, t] {
        // The copy makes the threads change the shared reference count at the same time. It ends
        // with its thread, but joined still holds the body, so the stored pointers stay valid for
        // the checks after the join.
        const _Cindral_String copy = joined;
        seen[t] = copy.c_str();
      });
    }
    for (std::thread& reader : readers) reader.join();
    for (const char* chars : seen) {
      // Equal pointers, not just equal text, show that all readers got one and the same flat
      // buffer.
      EXPECT_EQ(chars, seen[0]);
      EXPECT_STREQ(chars, "left-middle-right");
    }
  }
}

TEST(String, EqualityByLengthThenCharacters) {
  EXPECT_EQ(_Cindral_String("abc"), _Cindral_String("abc"));
  EXPECT_NE(_Cindral_String("abc"), _Cindral_String("abd"));
  EXPECT_NE(_Cindral_String("abc"), _Cindral_String("abcd"));
  EXPECT_NE(_Cindral_String("abc"), _Cindral_String());
  EXPECT_EQ(_Cindral_String("ab") + _Cindral_String("c"), _Cindral_String("abc"));
}

// One string and its octets, checked in both directions: the value must write exactly these
// octets, and these octets must read back as an equal value.
struct WireRow {
  const char* name;
  _Cindral_String value;
  Bytes wire;  // little-endian, written from position 0
};

TEST(StringWire, GoldenOctets) {
  const WireRow rows[] = {
      {"null", _Cindral_String(), {0, 0, 0, 0}},
      {"empty text", _Cindral_String(""), {0, 0, 0, 0}},
      {"five characters", _Cindral_String("hello"), {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'}},
      {"length counts no NUL", _Cindral_String("a"), {1, 0, 0, 0, 'a'}},
  };
  for (const WireRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Four octets hold just the count, so "hello" with its 9 octets has to pass through the buffer
    // in several pieces.
    CollectingOutStream out(4);
    _Cindral_String value = row.value;
    ASSERT_TRUE(value.marshal(out));
    EXPECT_EQ(out.all(), row.wire);

    TrickleInStream in(row.wire);
    // Starting from "old" shows that a count of 0 really replaces the earlier text with the null
    // string.
    _Cindral_String back("old");
    ASSERT_TRUE(back.unmarshal(in));
    EXPECT_EQ(back, row.value);
    EXPECT_EQ(back.is_null(), row.value.is_null());
  }
}

// The octet takes position 0, three octets of padding follow, the count 3 lies at 4 and the text
// at 8. The octet has to be read first, since the padding depends on the stream's position.
TEST(StringWire, BigEndianAndAlignedAfterAnOctet) {
  const Bytes wire = {0x7F, 0, 0, 0, 0, 0, 0, 3, 'x', 'y', 'z'};
  TrickleInStream in(wire);
  in.set_byte_order(0);
  uint8_t first = 0;
  ASSERT_TRUE(in.get_octet(first));
  _Cindral_String s;
  ASSERT_TRUE(s.unmarshal(in));
  EXPECT_EQ(text_of(s), "xyz");
}

// Lengths the stream cannot hold fail before any allocation, and leave the string as it was.
TEST(StringWire, HostileLengthsFailAndKeepTheOldText) {
  // The third and fourth rows hold the same octets: with a known end the count 9 can be refused at
  // once, without one the read has to fail when the octets run out.
  const struct {
    const char* name;
    Bytes wire;
    bool end_known;
  } rows[] = {
      {"2^31", {0, 0, 0, 0x80, 'a'}, false},
      {"2^32-1", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, false},
      {"past the end", {9, 0, 0, 0, 'a', 'b'}, true},
      {"cut short", {9, 0, 0, 0, 'a', 'b'}, false},
      {"beyond the cap", {0, 0, 0, 0x10, 'a'}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TrickleInStream in(row.wire, row.end_known);
    _Cindral_String s("kept");
    // Reset only after the string is built, so that the limit of 1 MiB below measures the read
    // alone.
    LargestAllocation::reset();
    EXPECT_FALSE(s.unmarshal(in));
    EXPECT_LT(LargestAllocation::largest(), size_t(1) << 20);
    EXPECT_EQ(text_of(s), "kept");
  }
}

TEST(String, RepresentationsNarrowAndHolders) {
  _Cindral_String s("value");
  EXPECT_EQ(s.type().kind(), tk_string);
  EXPECT_EQ(s.bound(), 0u);
  EXPECT_EQ(&s.representation().mapping(), &_Cindral_CoreMapping::instance());
  const _Cindral_ValueHolder holder = _Cindral_ValueHolder::from_object(&s);
  EXPECT_EQ(_Cindral_String::extract(holder), &s);
  // The holder answers with an untyped pointer, so it must already be adjusted to the interface
  // asked for. The static_cast gives the address of that base, which need not be the address of
  // the string.
  EXPECT_EQ(holder.get(_Cindral_String::_addressable_representation()), static_cast<_Cindral_AddressableString*>(&s));
  EXPECT_EQ(holder.get(_Cindral_Representation::simple(tk_long, 1)), nullptr);
  EXPECT_EQ(holder.cast(_Cindral_StringBase::class_id()), static_cast<_Cindral_StringBase*>(&s));

  // A clone is a new string object that the test has to release, even though its characters are
  // shared. The first holder only borrows s from the stack and is not released.
  _Cindral_ValueHolder copy = holder.clone();
  _Cindral_String* cloned = _Cindral_String::extract(copy);
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->c_str(), s.c_str()) << "a clone shares the body";
  copy.release_value();

  _Cindral_ValueHolder made = _Cindral_String::_representation().create_value();
  ASSERT_NE(_Cindral_String::extract(made), nullptr);
  EXPECT_TRUE(_Cindral_String::extract(made)->is_null());
  made.release_value();
}

TEST(OctetSeqText, HexAndText) {
  const uint8_t octets[] = {0x0A, 0xFF};
  // Each octet gives two upper-case digits, and the leading zero stays: 0x0A becomes "0A", not
  // "A".
  EXPECT_EQ(text_of(_IOP_OctetSeq(2, octets).to_hex()), "0AFF");
  EXPECT_TRUE(_IOP_OctetSeq().to_hex().is_null());
  const uint8_t text[] = {'I', 'O', 'R'};
  // The array has no NUL at its end, so the length must come from the sequence's count of 3.
  const _Cindral_String as_text = _IOP_OctetSeq(3, text).to_text();
  EXPECT_EQ(as_text.length(), 3);
  EXPECT_EQ(text_of(as_text), "IOR");
  EXPECT_TRUE(_IOP_OctetSeq().to_text().is_null());
}

}  // namespace
