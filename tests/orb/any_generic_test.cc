// The any and the generic values that the language mapping makes for types
// without a generated class.
#include "cdr_test_streams.h"
#include "cindral/any.h"
#include "cindral/conversion_stream.h"
#include "cindral/generic.h"
#include "largest_allocation.h"
#include "test_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

_Cindral_String text(const char* chars) { return _Cindral_String(chars); }
const _Cindral_TypeRef& simple(int32_t kind) { return _Cindral_TypeRef::simple(kind); }

// Ids and member names are made up from the arguments: struct_of("P", {long}) is IDL:P:1.0 with
// one member, m0. An empty list gives a struct without members.
_Cindral_TypeRef struct_of(const char* name, std::vector<_Cindral_TypeRef> types) {
  std::vector<_Cindral_String> names;
  for (size_t i = 0; i < types.size(); ++i) names.push_back(text(("m" + std::to_string(i)).c_str()));
  return _Cindral_TypeRef(new _Cindral_IDL_StructType(text((std::string("IDL:") + name + ":1.0").c_str()), text(name),
                                                      std::move(names), std::move(types), 1));
}

// A default value of `type` under the language mapping, as an any reading it would make.
_Cindral_ValueHolder make(const _Cindral_TypeRef& type) {
  // The caller has to end the value's life: the tests either hand it to an any with CINDRAL_ADOPT
  // or call release_value() on the holder.
  return _VEK_Mapping::instance().make_representation(type, 0, nullptr).create_value();
}

// The value held in `holder` seen as a T, or null when it has no such interface. static_cast
// adjusts nothing here, so cast() must already return the address of the T sub-object; the last
// test of this file checks that for the generic kinds.
template <class T>
T* as(const _Cindral_ValueHolder& holder) {
  return static_cast<T*>(holder.cast(T::class_id()));
}

// EXPECT_ and not ASSERT_, which does not compile in a function returning a value. A failed write
// is recorded as a test failure, and the comparison in the caller still runs.
Bytes written(_Cindral_TxType& value) {
  CollectingOutStream out(8);
  EXPECT_TRUE(out.put_object(value));
  return out.all();
}

// Success is returned, not asserted, because the hostile types below must fail to read.
// `end_known` says whether the stream can tell where its input ends.
bool read(_Cindral_TxType& value, const Bytes& wire, bool end_known = true) {
  TrickleInStream in(wire, end_known);
  return in.get_object(value);
}

TEST(Any, GoldenOctets) {
  _VEK_Any empty;
  EXPECT_EQ(written(empty), (Bytes{0, 0, 0, 0})) << "the null type code and nothing else";
  _VEK_Any back;
  int32_t five = 5;
  // The any gets a 5 before it reads the null type code: only an any that held something can show
  // that the read clears it.
  ASSERT_TRUE(back.set_value(_Cindral_ValueHolder::from_long(&five), CINDRAL_COPY));
  ASSERT_TRUE(read(back, {0, 0, 0, 0}));
  EXPECT_TRUE(back.value().is_empty()) << "and reads back as the empty any";

  _VEK_Any number;
  ASSERT_TRUE(number.set_value(_Cindral_ValueHolder::from_long(&five), CINDRAL_COPY));
  // Kind 3 is a long, then comes its value, both as four little-endian octets.
  EXPECT_EQ(written(number), (Bytes{3, 0, 0, 0, 5, 0, 0, 0}));
  _Cindral_String hi("hi");
  _VEK_Any string;
  ASSERT_TRUE(string.set_value(_Cindral_ValueHolder::from_object(&hi), CINDRAL_COPY));
  // Kind 18 is a string and the zero behind it its bound, which means none. The value is the
  // length 2, which counts no terminating zero, and the two characters.
  EXPECT_EQ(written(string), (Bytes{18, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'}));
}

// An any read with an alias type code writes that alias back: the octets
// it was read from, byte for byte, also from a copy. A new value drops it.
TEST(Any, AnAliasReadIsWrittenBack) {
  // Parameters follow the alias or struct kind directly, without the length of a CDR encapsulation
  // in front. Each length starts on a multiple of four: the 12 and 4 characters in the first row
  // need no pad, the 9 and 1 in the second take three zeros each.
  const struct {
    const char* name;
    Bytes wire;
  } rows[] = {
      {"alias of long",
       {21, 0, 0, 0,                                                      // alias
        12, 0, 0, 0, 'I', 'D', 'L', ':', 'S', 'i', 'z', 'e', ':', '1', '.', '0',  // id
        4, 0, 0, 0, 'S', 'i', 'z', 'e',                                   // name
        3, 0, 0, 0,                                                       // long
        7, 0, 0, 0}},                                                     // the value
      {"alias of a struct",
       {21, 0, 0, 0,                                                  // alias
        9, 0, 0, 0, 'I', 'D', 'L', ':', 'P', ':', '1', '.', '0', 0, 0, 0,  // id, pad
        1, 0, 0, 0, 'P', 0, 0, 0,                                     // name, pad
        15, 0, 0, 0,                                                  // struct
        9, 0, 0, 0, 'I', 'D', 'L', ':', 'S', ':', '1', '.', '0', 0, 0, 0,  // id, pad
        1, 0, 0, 0, 'S', 0, 0, 0,                                     // name, pad
        1, 0, 0, 0,                                                   // one member
        1, 0, 0, 0, 'x', 0, 0, 0,                                     // its name, pad
        3, 0, 0, 0,                                                   // long
        9, 0, 0, 0}},                                                 // x
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    _VEK_Any any;
    ASSERT_TRUE(read(any, row.wire));
    // value_type() reports the alias itself and not the type behind it; otherwise the write below
    // would lose the id and name.
    EXPECT_EQ(any.value_type().kind(), tk_alias);
    EXPECT_EQ(written(any), row.wire);
    // Copy construction and assignment are checked separately, since each has to carry the alias
    // along with the value.
    _VEK_Any copy(any);
    EXPECT_EQ(written(copy), row.wire);
    _VEK_Any assigned;
    assigned = any;
    EXPECT_EQ(written(assigned), row.wire);
  }
  _VEK_Any any;
  ASSERT_TRUE(read(any, rows[0].wire));
  int32_t five = 5;
  // The alias stands for a long and the new value is a long too, yet the alias must go: the type
  // comes from the value set last.
  ASSERT_TRUE(any.set_value(_Cindral_ValueHolder::from_long(&five), CINDRAL_COPY));
  EXPECT_EQ(written(any), (Bytes{3, 0, 0, 0, 5, 0, 0, 0})) << "a value set later has its own type";
}

TEST(Any, SetValueKeepsOwnershipRules) {
  _VEK_Any any;
  int32_t seven = 7;
  ASSERT_TRUE(any.set_value(_Cindral_ValueHolder::from_long(&seven), CINDRAL_COPY));
  // This holder refers to the any's own cell, not to a second copy, which makes the next call a
  // self-assignment.
  const _Cindral_ValueHolder held = any.value();
  EXPECT_NE(held.cell(), &seven) << "copy mode keeps a copy";
  EXPECT_TRUE(any.set_value(held, CINDRAL_COPY)) << "the holder it already holds";
  // Even in copy mode the cell stays the same. Releasing the old value first would leave the any
  // copying from freed memory.
  EXPECT_EQ(any.value().cell(), held.cell());
  // Replacing the value by a part of itself: the copy is made first.
  Outer outer;
  outer.title = text("inside");
  ASSERT_TRUE(any.set_value(_Cindral_ValueHolder::from_object(&outer), CINDRAL_COPY));
  Outer* kept = Outer::extract(any.value());
  ASSERT_NE(kept, nullptr);
  // The source is the title inside the struct that this call replaces, so it must be copied before
  // the struct goes. `kept` points into the replaced struct and is not used afterwards.
  ASSERT_TRUE(any.set_value(kept->member_reference(0), CINDRAL_COPY));
  EXPECT_STREQ(_Cindral_String::extract(any.value())->c_str(), "inside");
  EXPECT_EQ(any.value_type().kind(), tk_string);

  _VEK_Any copy = any;
  // Copying an any copies the value as well: the two anys share no object.
  EXPECT_NE(copy.value().object(), any.value().object());
}

// Every kind the language mapping builds values for, written and read back.
TEST(Any, RoundTripsOfGenericValues) {
  const _Cindral_TypeRef colour(
      new _Cindral_IDL_EnumType(text("IDL:Colour:1.0"), text("Colour"), {text("red"), text("green")}, 1));
  // The -1 is the index of the default member, so this union has none. Labels 1 and 2 select a
  // long and a string.
  const _Cindral_TypeRef choice(new _Cindral_IDL_UnionType(text("IDL:U:1.0"), text("U"), simple(tk_short), -1, {1, 2},
                                                           {text("a"), text("b")}, {simple(tk_long), _Cindral_String::_type()},
                                                           1));
  const _Cindral_TypeRef alias(new _Cindral_IDL_AliasType(text("IDL:Count:1.0"), text("Count"), simple(tk_ulong), 1));
  const _Cindral_TypeRef longs(new _Cindral_IDL_SequenceType(simple(tk_long), 0, 1));
  const _Cindral_TypeRef pair(new _Cindral_IDL_ArrayType(simple(tk_double), 2, 1));
  // The order here fixes the indexes used below: 0 enum, 1 union, 2 alias, 3 sequence, 4 array, 5
  // type code, 6 any.
  const _Cindral_TypeRef record = struct_of("Rec", {colour, choice, alias, longs, pair, simple(tk_TypeCode), simple(tk_any)});

  _Cindral_ValueHolder value = make(record);
  auto* rec = as<_Cindral_AddressableStruct>(value);
  ASSERT_NE(rec, nullptr);
  as<_Cindral_AddressableEnum>(rec->member(0))->set_value(1);
  auto* u = as<_Cindral_AddressableUnion>(rec->member(1));
  // This has to come before the next line: only label 2 makes the active member a string, and the
  // result of extract() is dereferenced unchecked.
  ASSERT_TRUE(u->set_discriminator(2));
  *_Cindral_String::extract(u->member()) = text("bee");
  uint32_t count = 9;
  // The member's type is the alias Count and the value a plain ulong. Types are compared with
  // aliases looked through, so the value is accepted.
  ASSERT_TRUE(rec->set_member(2, _Cindral_ValueHolder::from_ulong(&count), CINDRAL_COPY)) << "an alias member";
  auto* seq = as<_Cindral_AddressableSequence>(rec->member(3));
  // Elements exist only up to the length, so it is set before element 2 is reached. Elements 0 and
  // 1 keep their defaults.
  ASSERT_TRUE(seq->set_length(3));
  *static_cast<int32_t*>(seq->element(2).cell()) = -4;
  *static_cast<double*>(as<_Cindral_AddressableArray>(rec->member(4))->element(1).cell()) = 2.5;
  *_Cindral_TypeRef::extract(rec->member(5)) = colour;
  int16_t nested = 12;
  ASSERT_TRUE(_VEK_Any::extract(rec->member(6))->set_value(_Cindral_ValueHolder::from_short(&nested), CINDRAL_COPY));

  _VEK_Any any;
  // The any takes the record over, which is why no release_value() follows. All members are filled
  // in before this point.
  ASSERT_TRUE(any.set_value(value, CINDRAL_ADOPT));
  const Bytes wire = written(any);
  for (bool end_known : {true, false}) {
    _VEK_Any back;
    ASSERT_TRUE(read(back, wire, end_known));
    EXPECT_TRUE(_Cindral_TypeRef::equal(back.value_type(), record));
    // Writing the value again covers the members not looked at one by one below: the alias, the
    // array, the type code and the nested any.
    EXPECT_EQ(written(back), wire);
    auto* got = as<_Cindral_AddressableStruct>(back.value());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(as<_Cindral_AddressableEnum>(got->member(0))->value(), 1u);
    EXPECT_STREQ(_Cindral_String::extract(as<_Cindral_AddressableUnion>(got->member(1))->member())->c_str(), "bee");
    EXPECT_EQ(*static_cast<int32_t*>(as<_Cindral_AddressableSequence>(got->member(3))->element(2).cell()), -4);
  }
}

TEST(Any, CastAnswersForTheHeldValue) {
  _VEK_Any any;
  ASSERT_TRUE(any.set_value(make(struct_of("P", {simple(tk_long)})), CINDRAL_ADOPT));
  // Seen through the common base, the any answers both for itself and for what it holds: the any
  // cast and the struct casts succeed, while the sequence cast gives null because the value held
  // is a struct.
  _Cindral_TxType* value = &any;
  EXPECT_NE(cindral_cast<_Cindral_AnyBase>(value), nullptr);
  EXPECT_NE(cindral_cast<_Cindral_GenericStruct>(value), nullptr);
  EXPECT_NE(cindral_cast<_Cindral_StructBase>(value), nullptr);
  EXPECT_EQ(cindral_cast<_Cindral_SequenceBase>(value), nullptr);
}

// Narrowing to a generated class of the same type converts the contents in place.
TEST(Any, NarrowConvertsAGenericStructToTheGeneratedClass) {
  // The type is that of the generated class, but make() builds a generic struct from it, so its
  // fields are reached by index and not as C++ members.
  _Cindral_ValueHolder generic = make(Inner::_type());
  auto* fields = as<_Cindral_GenericStruct>(generic);
  ASSERT_NE(fields, nullptr);
  int32_t id = 31;
  ASSERT_TRUE(fields->set_member(0, _Cindral_ValueHolder::from_long(&id), CINDRAL_COPY));
  _Cindral_String label("generic");
  ASSERT_TRUE(fields->set_member(1, _Cindral_ValueHolder::from_object(&label), CINDRAL_COPY));
  uint32_t wrong = 1;
  // Member 0 is a long. A ulong has the same size but is another type, and only aliases are looked
  // through.
  EXPECT_FALSE(fields->set_member(0, _Cindral_ValueHolder::from_ulong(&wrong), CINDRAL_COPY)) << "another type";

  _VEK_Any any;
  ASSERT_TRUE(any.set_value(generic, CINDRAL_ADOPT));
  // An equal type is not enough for extract(): the contents are still a generic struct, and
  // extract() does not convert.
  EXPECT_EQ(Inner::extract(any.value()), nullptr);
  // The conversion replaces the any's contents, so `fields` and `generic` are not used from here
  // on. The result belongs to the any and is not released here.
  auto* inner = static_cast<Inner*>(any.narrow(Inner::_representation()));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->id, 31);
  EXPECT_STREQ(inner->label.c_str(), "generic");
  EXPECT_EQ(Inner::extract(any.value()), inner) << "the any now holds the generated value";
  // Asked for an any, narrow() returns the any itself and leaves the contents alone.
  EXPECT_EQ(any.narrow(_VEK_Any::_representation()), &any);
  EXPECT_EQ(any.narrow(Outer::_representation()), nullptr);
}

// An any holding a string, a type or another any is assigned as an any, not as what it holds.
TEST(Any, AssignedAnysKeepTheirOwnKind) {
  _Cindral_String word("word");
  _Cindral_TypeRef type = _Cindral_String::_type();
  // The vector's type is spelled out because the two pointers have different types, from which a
  // plain braced list could not be deduced.
  for (_Cindral_TxType* held : std::vector<_Cindral_TxType*>{&word, &type}) {
    _VEK_Any source;
    ASSERT_TRUE(source.set_value(_Cindral_ValueHolder::from_object(held), CINDRAL_COPY));
    _VEK_Any target;
    ASSERT_TRUE(target.assign(_Cindral_ValueHolder::from_object(&source)));
    // A target that had wrapped the source in one more any would fail here, its type being any and
    // not string or type code.
    EXPECT_TRUE(_Cindral_TypeRef::equal(target.value_type(), source.value_type()));
    EXPECT_EQ(written(target), written(source));
  }
}

TEST(Any, HostileTypesFailWithoutALargeAllocation) {
  Bytes huge_array = {20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 10, 0, 0, 0};  // octet[2^32-1]
  // Each element is a struct with an empty id, an empty name and no members, so it takes no
  // octets. Running out of input can therefore never stop this read, as it can for the octet
  // array.
  Bytes empty_structs = {20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F,              // an array of 2^28
                         15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // empty structs
  // struct L39 { L38 m0; L38 m1; } ... down to an empty struct: the type code
  // is small (repeats go as indirections), the value has no octets at all,
  // but its default value would hold 2^40 structs.
  _Cindral_TypeRef doubled = struct_of("Leaf", {});
  // Each level holds the one before twice: L0 has 2 leaves, L1 has 4, and L39 has 2^40.
  for (int level = 0; level < 40; ++level) doubled = struct_of(("L" + std::to_string(level)).c_str(), {doubled, doubled});
  CollectingOutStream code(64);
  ASSERT_TRUE(code.put_object(doubled));
  // If the second member were written in full and not as an indirection, the code would double
  // with every level just as the value does.
  ASSERT_LT(code.all().size(), 4000u) << "linear in the levels";
  const struct {
    const char* name;
    Bytes wire;
  } rows[] = {{"octet array of 2^32-1", huge_array},
              {"array of 2^28 empty structs", empty_structs},
              {"structs doubling through 40 levels", code.all()}};
  for (const auto& row : rows) {
    // When the end is unknown, a count cannot be held against the octets that are left, so the
    // refusal has to work without that.
    for (bool end_known : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (end_known ? ", end known" : ", end unknown"));
      _VEK_Any any;
      // Reset right before the read, so that building the types and the trace text does not count.
      // The limit of 2^20 bytes applies to the largest single allocation, not to the sum.
      LargestAllocation::reset();
      EXPECT_FALSE(read(any, row.wire, end_known));
      EXPECT_LT(LargestAllocation::largest(), size_t(1) << 20);
      EXPECT_TRUE(any.value().is_empty());
    }
  }
}

TEST(GenericValues, UnionSelection) {
  // The 0 behind the discriminator type makes member 0 the default. Label 5 selects the long at
  // index 1 and label 6 the double at index 2.
  const _Cindral_TypeRef type(new _Cindral_IDL_UnionType(text("IDL:U:1.0"), text("U"), simple(tk_long), 0, {0, 5, 6},
                                                         {text("d"), text("five"), text("six")},
                                                         {simple(tk_octet), simple(tk_long), simple(tk_double)}, 1));
  _Cindral_ValueHolder made = make(type);
  auto* u = as<_Cindral_GenericUnion>(made);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->active_member(), 1) << "member 0 is the default one: member 1 first";
  EXPECT_EQ(u->discriminator(), 5);
  ASSERT_TRUE(u->set_discriminator(99));
  EXPECT_EQ(u->active_member(), 0) << "no label matches: the default member";
  ASSERT_TRUE(u->set_discriminator(6));
  EXPECT_EQ(u->member().representation().type().kind(), tk_double);
  double value = 1.25;
  // A refused call must not take ownership even in adopt mode. `value` is a local variable, and a
  // union that kept it would later release stack memory.
  EXPECT_FALSE(u->set_member_by_label(5, _Cindral_ValueHolder::from_double(&value), CINDRAL_ADOPT))
      << "label 5 selects a long; the caller keeps its double";
  EXPECT_EQ(value, 1.25);
  // set_member() takes the index 2 where set_member_by_label() takes a label. The discriminator is
  // still 6, so the double is the active member.
  ASSERT_TRUE(u->set_member(2, _Cindral_ValueHolder::from_double(&value), CINDRAL_COPY));
  EXPECT_EQ(*static_cast<double*>(u->member().cell()), 1.25);
  // Not a plain getter: asking for member 1 while the double is active switches the union over.
  ASSERT_FALSE(u->member_reference(1).is_empty());
  EXPECT_EQ(u->discriminator(), 5) << "reaching a member selects it";
  // The discriminator 5 and a long of 0: the switch dropped the 1.25 and made a fresh default
  // member.
  EXPECT_EQ(written(*u), (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  const _Cindral_TypeRef only_default(new _Cindral_IDL_UnionType(text("IDL:V:1.0"), text("V"), simple(tk_long), 0,
                                                                 {0}, {text("d")}, {simple(tk_long)}, 1));
  _Cindral_ValueHolder lone = make(only_default);
  // With no labelled member to start on, a new union starts on its default one.
  EXPECT_EQ(as<_Cindral_GenericUnion>(lone)->active_member(), 0);
  lone.release_value();
  made.release_value();
}

TEST(GenericValues, SequencesGrowAndShrinkTheirElements) {
  _Cindral_ValueHolder made = make(_Cindral_TypeRef(new _Cindral_IDL_SequenceType(_Cindral_String::_type(), 0, 1)));
  auto* seq = as<_Cindral_GenericSequence>(made);
  ASSERT_NE(seq, nullptr);
  // A sequence has no struct interface, so narrowing to it gives null.
  EXPECT_EQ(seq->narrow(_Cindral_AddressableStruct::_addressable_representation()), nullptr);
  ASSERT_TRUE(seq->set_length(3));
  *_Cindral_String::extract(seq->element(0)) = text("zero");
  // Shrinking drops elements 1 and 2 but must leave element 0 and its text as they were.
  ASSERT_TRUE(seq->set_length(1));
  EXPECT_EQ(seq->length(), 1u);
  EXPECT_STREQ(_Cindral_String::extract(seq->element(0))->c_str(), "zero");
  // An index at or past the length gives an empty holder; the dropped elements cannot be reached
  // any more.
  EXPECT_TRUE(seq->element(1).is_empty());
  const Bytes wire = written(*seq);
  EXPECT_EQ(wire, (Bytes{1, 0, 0, 0, 4, 0, 0, 0, 'z', 'e', 'r', 'o'}));
  made.release_value();
}

TEST(GenericValues, ClonesKeepTypeAndCategory) {
  const _Cindral_TypeRef colour(new _Cindral_IDL_EnumType(text("IDL:C:1.0"), text("C"), {text("a"), text("b")}, 1));
  _Cindral_ValueHolder value = make(colour);
  ASSERT_TRUE(as<_Cindral_GenericEnum>(value)->set_value(1));
  // The clone is a value of its own, so both holders are released below.
  _Cindral_ValueHolder copy = value.clone();
  EXPECT_TRUE(_Cindral_TypeRef::equal(copy.representation().type(), colour));
  EXPECT_EQ(as<_Cindral_GenericEnum>(copy)->value(), 1u);
  EXPECT_STREQ(as<_Cindral_GenericEnum>(copy)->member_name(1).c_str(), "b");
  copy.release_value();
  value.release_value();

  const _Cindral_TypeRef fault(new _Cindral_IDL_ExceptType(text("IDL:Fault:1.0"), text("Fault"), {text("code")},
                                                           {simple(tk_ulong)}, 1));
  _Cindral_ValueHolder thrown = make(fault);
  auto* exception = as<_Cindral_GenericException>(thrown);
  ASSERT_NE(exception, nullptr);
  // Nothing passed to make() names a category: a generic exception is a user exception from the
  // start, and its clone below must be one too.
  EXPECT_EQ(exception->exception_category(), _Cindral_ExceptionBase::kUser);
  _Cindral_ValueHolder again = thrown.clone();
  EXPECT_EQ(as<_Cindral_GenericException>(again)->exception_category(), _Cindral_ExceptionBase::kUser);
  EXPECT_STREQ(as<_Cindral_GenericException>(again)->repository_id().c_str(), "IDL:Fault:1.0");
  // Four octets for the one ulong at its default of 0. The repository id is not written, so
  // whoever sends an exception has to write it separately.
  EXPECT_EQ(written(*exception), (Bytes{0, 0, 0, 0})) << "the members only";
  again.release_value();
  thrown.release_value();
}


// One kind of value: its base and addressable interface, and the generic
// representation through which any value of the kind is narrowed (none for
// sequences). The language's own casts say which sub-object each one is.
struct ValueKind {
  const char* name;
  _Cindral_TypeRef type;
  _Cindral_ClassId base;
  _Cindral_ClassId addressable;
  // These two give the expected addresses by dynamic_cast, independently of the cast() and
  // narrow() under test; null means that the value lacks the interface.
  void* (*base_of)(_Cindral_TxType*);
  void* (*addressable_of)(_Cindral_TxType*);
  const _Cindral_Representation* generic;
};

// The class ids and the dynamic_casts come from the same two template arguments, so a row cannot
// ask for one class and expect another. The lambdas capture nothing and so convert to the plain
// function pointers of ValueKind.
template <class Base, class Addressable>
ValueKind value_kind(const char* name, _Cindral_TypeRef type, const _Cindral_Representation* generic) {
  return {name,
          std::move(type),
          Base::class_id(),
          Addressable::class_id(),
          [](_Cindral_TxType* value) -> void* { return dynamic_cast<Base*>(value); },
          [](_Cindral_TxType* value) -> void* { return dynamic_cast<Addressable*>(value); },
          generic};
}

// Every kind is asked for the interfaces of all six, itself included. Where the value has the
// interface, the exact sub-object address must come back, and null where it has not.
TEST(GenericValues, EachKindAnswersCastAndNarrowWithItsOwnInterfaces) {
  const std::vector<ValueKind> kinds = {
      value_kind<_Cindral_StructBase, _Cindral_AddressableStruct>(
          "struct", struct_of("S", {simple(tk_long)}), &_Cindral_AddressableStruct::_addressable_representation()),
      value_kind<_Cindral_ExceptionBase, _Cindral_AddressableException>(
          "exception",
          _Cindral_TypeRef(new _Cindral_IDL_ExceptType(text("IDL:E:1.0"), text("E"), {text("code")},
                                                       {simple(tk_ulong)}, 1)),
          &_Cindral_AddressableException::_addressable_representation()),
      value_kind<_Cindral_EnumBase, _Cindral_AddressableEnum>(
          "enum", _Cindral_TypeRef(new _Cindral_IDL_EnumType(text("IDL:C:1.0"), text("C"), {text("a")}, 1)),
          &_Cindral_AddressableEnum::_addressable_representation()),
      value_kind<_Cindral_UnionBase, _Cindral_AddressableUnion>(
          "union",
          _Cindral_TypeRef(new _Cindral_IDL_UnionType(text("IDL:U:1.0"), text("U"), simple(tk_long), -1, {1},
                                                      {text("one")}, {simple(tk_long)}, 1)),
          &_Cindral_AddressableUnion::_addressable_representation()),
      value_kind<_Cindral_ArrayBase, _Cindral_AddressableArray>(
          "array", _Cindral_TypeRef(new _Cindral_IDL_ArrayType(simple(tk_long), 2, 1)),
          &_Cindral_AddressableArray::_addressable_representation()),
      value_kind<_Cindral_SequenceBase, _Cindral_AddressableSequence>(
          "sequence", _Cindral_TypeRef(new _Cindral_IDL_SequenceType(simple(tk_long), 0, 1)), nullptr),
  };
  for (const ValueKind& kind : kinds) {
    _Cindral_ValueHolder made = make(kind.type);
    _Cindral_TxType* value = made.object();
    ASSERT_NE(value, nullptr) << kind.name;
    // Without this check, a value lacking even its own interface would pass below by comparing
    // null with null.
    ASSERT_NE(kind.addressable_of(value), nullptr) << kind.name;
    for (const ValueKind& asked : kinds) {
      SCOPED_TRACE(std::string("a generic ") + kind.name + " asked as a " + asked.name);
      // Comparing addresses, not just testing for null, also catches a cast that returns the wrong
      // base sub-object, which a caller's static_cast from void* would then misuse.
      EXPECT_EQ(value->cast(asked.base), asked.base_of(value));
      EXPECT_EQ(value->cast(asked.addressable), asked.addressable_of(value));
      // Sequences have no such representation, so they are asked through cast() alone.
      if (asked.generic != nullptr) {
        EXPECT_EQ(value->narrow(*asked.generic), asked.addressable_of(value));
      }
    }
    made.release_value();
  }
}

}  // namespace
