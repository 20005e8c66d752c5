// The conversion stream and assignment through it.
#include "cindral/conversion_stream.h"
#include "cindral/any.h"
#include "cindral/mapping.h"
#include "cindral/object_record.h"
#include "iop/profile.h"
#include "test_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// struct Twin { unsigned long or long number; string text; }: the same items
// as Inner when its number is a long, another class and type all the same.
template <int32_t Kind, class Number>
class Twin : public virtual _Cindral_AddressableStruct {
 public:
  Number number = 0;
  _Cindral_String text;

  // Describes the record once per instantiation, in function-local statics. The order of names and
  // types has to match the indexes of member_reference: 0 is the number, 1 the text.
  static const _Cindral_TypeRef& _type() {
    static const std::array<_Cindral_String, 2> names{_Cindral_String("number"), _Cindral_String("text")};
    static const std::array<const _Cindral_TypeRef*, 2> types{&_Cindral_TypeRef::simple(Kind),
                                                              &_Cindral_String::_type()};
    return record_type<Twin>("Twin", names, types);
  }
  _Cindral_ValueHolder member_reference(uint32_t index) override {
    if (index == 0) {
      // Only the branch for this Kind is compiled, because &number points to an int32_t in one
      // instantiation and to a uint32_t in the other.
      if constexpr (Kind == tk_long) return _Cindral_ValueHolder::from_long(&number);
      else return _Cindral_ValueHolder::from_ulong(&number);
    }
    return index == 1 ? _Cindral_ValueHolder::from_object(&text) : _Cindral_ValueHolder();
  }
  // Refuses each value, so an assign that succeeds on a Twin cannot have stored its items through
  // this call.
  bool set_member(uint32_t, const _Cindral_ValueHolder&, int32_t) override { return false; }
  const _Cindral_Representation& representation() const override { return _VEK_Static<Twin>::representation(); }
  void* narrow(const _Cindral_Representation& asked) override {
    return narrow_to(this, _VEK_Static<Twin>::representation(), asked);
  }
  _Cindral_ValueHolder clone() const override { return cindral_new_value<Twin>(*this); }
};

using LongTwin = Twin<tk_long, int32_t>;
using UlongTwin = Twin<tk_ulong, uint32_t>;

TEST(Assign, AStructTakesAnotherClassWithTheSameItems) {
  Inner source;
  source.id = -5;
  source.label = _Cindral_String("copied");
  LongTwin twin;
  ASSERT_TRUE(twin.assign(_Cindral_ValueHolder::from_object(&source)));
  EXPECT_EQ(twin.number, -5);
  // Comparing two const char* values compares addresses, so this passes only if both strings share
  // one body; equal text in two bodies would fail.
  EXPECT_EQ(twin.text.c_str(), source.label.c_str()) << "the string passes whole: the same body";

  // A member of another kind stops the read there.
  UlongTwin other;
  other.text = _Cindral_String("untouched");
  // Inner gives a long first and UlongTwin wants an unsigned long, so the read fails at the first
  // item and the text after it is not reached.
  EXPECT_FALSE(other.assign(_Cindral_ValueHolder::from_object(&source)));
  EXPECT_STREQ(other.text.c_str(), "untouched");
}

TEST(Assign, WholeRecordsWithSequencesArraysAndEmptyBlocks) {
  Outer source;
  source.title = _Cindral_String("outer");
  source.width = 640;
  ASSERT_TRUE(source.items.set_length(30));
  source.items[29].label = _Cindral_String("last");
  // data stays empty: its block is no item at all, so the tag read after it lines up.
  source.tag[0] = 'Z';
  Outer copy;
  // The four elements beforehand give the length check below its point: an empty source sequence
  // must shrink the target to 0, not leave it alone.
  ASSERT_TRUE(copy.data.set_length(4));
  ASSERT_TRUE(copy.assign(_Cindral_ValueHolder::from_object(&source)));
  EXPECT_EQ(copy.width, 640);
  ASSERT_EQ(copy.items.length(), 30u);
  EXPECT_STREQ(copy.items[29].label.c_str(), "last");
  EXPECT_EQ(copy.tag[0], 'Z');
  EXPECT_EQ(copy.data.length(), 0u);
  // Source and target are one object here, so the 30 items must survive being both read and
  // written.
  EXPECT_TRUE(copy.assign(_Cindral_ValueHolder::from_object(&copy))) << "a value assigned to itself";
  EXPECT_EQ(copy.items.length(), 30u);
}

TEST(Assign, HolderCellsConvertOnlyBetweenEqualKinds) {
  int32_t target = 1;
  int16_t small = 7;
  int32_t other = 9;
  // The holder refers to target and keeps no copy, so an assign through a const holder still
  // changes target.
  const _Cindral_ValueHolder into = _Cindral_ValueHolder::from_long(&target);
  EXPECT_FALSE(into.assign(_Cindral_ValueHolder::from_short(&small))) << "a short item is not a long";
  ASSERT_TRUE(into.assign(_Cindral_ValueHolder::from_long(&other)));
  EXPECT_EQ(target, 9);
  EXPECT_TRUE(_Cindral_ValueHolder().assign(_Cindral_ValueHolder()));
  EXPECT_FALSE(_Cindral_ValueHolder().assign(into));

  _Cindral_String text;
  _Cindral_String given("whole");
  ASSERT_TRUE(_Cindral_ValueHolder::from_object(&text).assign(_Cindral_ValueHolder::from_object(&given)));
  EXPECT_EQ(text.c_str(), given.c_str());
}

// An object reference passes whole: assigned, or narrowed in an any, it is
// the same reference, even one whose IOR could not be read back (a profile
// body above what a reader accepts).
TEST(Assign, ObjectReferencesPassWhole) {
  const std::vector<uint8_t> body(70000, 0x5A);
  _IOP_ProfileList profiles;
  profiles.push_back(make_profile(0x77, _IOP_OctetSeq(uint32_t(body.size()), body.data())));
  _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String("IDL:Device:1.0"), profiles);
  ASSERT_NE(record, nullptr);
  _Cindral_Object source(record);
  // The lookup hands its caller a reference. source holds one of its own by now, so this one is
  // given back; the count at the end relies on it.
  record->release();

  _Cindral_ConversionStream stream(_VEK_Mapping::instance());
  ASSERT_TRUE(stream.put_object(source));
  uint32_t count = 0;
  // The two refused reads consume nothing, which is why the reference can still be fetched into
  // back.
  EXPECT_FALSE(stream.get_ulong(count)) << "no IOR items";
  _Cindral_String wrong;
  EXPECT_FALSE(stream.get_object(wrong));
  _VEK_Object back;
  ASSERT_TRUE(stream.get_object(back));
  EXPECT_EQ(back.record(), record);

  _VEK_Object assigned;
  ASSERT_TRUE(assigned.assign(_Cindral_ValueHolder::from_object(&source)));
  EXPECT_EQ(assigned.record(), record);

  _VEK_Any any;
  ASSERT_TRUE(any.set_value(_Cindral_ValueHolder::from_object(&source), CINDRAL_COPY));
  // The cast is valid because narrow is asked for the representation of the very class cast to.
  auto* narrowed = static_cast<_VEK_Object*>(any.narrow(_VEK_Object::_representation()));
  ASSERT_NE(narrowed, nullptr);
  EXPECT_EQ(narrowed->record(), record);
  // Three of the five belong to source, back and assigned, which leaves two for the any. The
  // stream is still alive, so a reference kept there would raise the count.
  EXPECT_EQ(record->references(), 5) << "source, back, assigned, the any's; nothing leaked";
}

TEST(ConversionStream, ItemsComeBackOnlyAsTheyWent) {
  _Cindral_ConversionStream stream(_VEK_Mapping::instance());
  uint32_t number = 0;
  EXPECT_FALSE(stream.get_ulong(number)) << "nothing written yet";
  ASSERT_TRUE(stream.put_ulong(5));
  ASSERT_TRUE(stream.put_chars("abc", 3));
  // An empty block adds no item: the indirection is read below straight after the three
  // characters.
  ASSERT_TRUE(stream.put_octets(nullptr, 0));
  ASSERT_TRUE(stream.put_indirection(2));
  int32_t as_long = 0;
  // A refused read leaves the position where it was, so the same item can then be read with the
  // matching call.
  EXPECT_FALSE(stream.get_long(as_long)) << "no conversion between kinds";
  ASSERT_TRUE(stream.get_ulong(number));
  EXPECT_EQ(number, 5u);
  // Three characters are read into four zeroed ones, so the last stays as the terminator for the
  // string comparison.
  char chars[4] = {};
  EXPECT_FALSE(stream.get_chars(chars, 2)) << "a block is read whole or not at all";
  EXPECT_FALSE(stream.get_octets(reinterpret_cast<uint8_t*>(chars), 3)) << "characters are not octets";
  ASSERT_TRUE(stream.get_chars(chars, 3));
  EXPECT_STREQ(chars, "abc");
  int32_t is_indirection = 0, value = 0, index = 0;
  ASSERT_TRUE(stream.get_kind(is_indirection, value, index));
  EXPECT_EQ(is_indirection, 1);
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(stream.get_kind(is_indirection, value, index));
  EXPECT_EQ(&stream.mapping(), &_VEK_Mapping::instance());
}

TEST(ConversionStream, WholeStringsAndTypesAlsoReadAsTheirItems) {
  _Cindral_ConversionStream stream(_Cindral_CoreMapping::instance());
  _Cindral_String text("hello");
  _Cindral_String none;
  _Cindral_TypeRef type = _VEK_Sequence<unsigned char>::_type();
  ASSERT_TRUE(stream.put_object(text));
  ASSERT_TRUE(stream.put_object(none));
  ASSERT_TRUE(stream.put_object(type));
  ASSERT_TRUE(stream.put_long(1));
  // Whole values count as the items they would read as: 4 + 5 for the length and characters of
  // hello, 4 for the length of the null string, 4 for the type and 4 for the long, 21 in all.
  EXPECT_EQ(stream.remaining(), std::optional<uint32_t>(4 + 5 + 4 + 4 + 4));

  uint32_t length = 0;
  // Asking for a ulong where a whole string is waiting opens it into its items: the length 5, then
  // the characters.
  ASSERT_TRUE(stream.get_ulong(length));
  EXPECT_EQ(length, 5u);
  char chars[5];
  ASSERT_TRUE(stream.get_chars(chars, 5));
  EXPECT_EQ(std::string(chars, 5), "hello");
  // The null string as a length and no characters: nothing is left behind.
  ASSERT_TRUE(stream.get_ulong(length));
  EXPECT_EQ(length, 0u);
  _Cindral_String wrong;
  EXPECT_FALSE(stream.get_object(wrong)) << "a type is not a string";
  _Cindral_TypeRef back;
  ASSERT_TRUE(stream.get_object(back));
  EXPECT_EQ(back.type_object(), type.type_object());
  int32_t one = 0;
  ASSERT_TRUE(stream.get_long(one));
  EXPECT_EQ(stream.remaining(), std::optional<uint32_t>(0));
}

}  // namespace
