// Type references and type codes: structural equality, parameters, the wire
// form with its indirections, and hostile type codes.
#include "cdr_test_streams.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "iop/sequence_stream.h"
#include "largest_allocation.h"
#include "recursive_type.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

_Cindral_String text(const char* chars) { return _Cindral_String(chars); }

// struct <name> { <types...> } on the heap, members named m0, m1, ...
_Cindral_TypeRef struct_of(const char* name, std::vector<_Cindral_TypeRef> types, int32_t kind = tk_struct) {
  std::vector<_Cindral_String> names;
  for (size_t i = 0; i < types.size(); ++i) names.push_back(text(("m" + std::to_string(i)).c_str()));
  const _Cindral_String id = text((std::string("IDL:") + name + ":1.0").c_str());
  if (kind == tk_except) return _Cindral_TypeRef(new _Cindral_IDL_ExceptType(id, text(name), names, types, 1));
  return _Cindral_TypeRef(new _Cindral_IDL_StructType(id, text(name), std::move(names), std::move(types), 1));
}

_Cindral_TypeRef enum_of(const char* name, std::vector<_Cindral_String> members) {
  return _Cindral_TypeRef(new _Cindral_IDL_EnumType(text("IDL:E:1.0"), text(name), std::move(members), 1));
}

_Cindral_TypeRef sequence_of(const _Cindral_TypeRef& element, uint32_t bound = 0) {
  return _Cindral_TypeRef(new _Cindral_IDL_SequenceType(element, bound, 1));
}

const _Cindral_TypeRef& simple(int32_t kind) { return _Cindral_TypeRef::simple(kind); }

Bytes written(_Cindral_TypeRef type, uint32_t capacity = 8) {
  CollectingOutStream out(capacity);
  EXPECT_TRUE(out.put_object(type));
  return out.all();
}

bool read(const Bytes& wire, _Cindral_TypeRef& type, bool end_known = true) {
  TrickleInStream in(wire, end_known);
  return in.get_object(type);
}

TEST(TypeRef, CountsHeapTypesOnlyAndSharesThem) {
  _Cindral_IDL_BaseType* heap = new _Cindral_IDL_StringType(5, 1);
  {
    const _Cindral_TypeRef a(heap);
    _Cindral_TypeRef b = a;
    EXPECT_EQ(heap->references(), 2);
    b = b;
    EXPECT_EQ(heap->references(), 2);
    b = _Cindral_TypeRef();
    EXPECT_EQ(heap->references(), 1);
  }  // the last reference deletes it (the sanitizer build checks)
  const _Cindral_TypeRef& first = _Cindral_TypeRef::_type();
  EXPECT_EQ(&first, &_Cindral_TypeRef::_type());
  EXPECT_EQ(first.kind(), tk_TypeCode);
  EXPECT_EQ(first.type_object()->references(), 0) << "static type objects are never counted";
}

TEST(TypeRef, StructuralEquality) {
  _Cindral_IDL_SimpleType kind_zero(0, 0);
  EXPECT_TRUE(_Cindral_TypeRef::equal(_Cindral_TypeRef(), _Cindral_TypeRef()));
  EXPECT_FALSE(_Cindral_TypeRef::equal(_Cindral_TypeRef(), _Cindral_TypeRef(&kind_zero)));
  EXPECT_EQ(_Cindral_TypeRef().kind(), tk_null);

  const auto point = [](const char* name) { return struct_of(name, {simple(tk_long), simple(tk_long)}); };
  EXPECT_TRUE(_Cindral_TypeRef::equal(point("P"), point("P")));
  EXPECT_TRUE(_Cindral_TypeRef::differ(point("P"), point("Q"))) << "names take part";
  EXPECT_FALSE(_Cindral_TypeRef::equal(point("P"), struct_of("P", {simple(tk_long), simple(tk_ulong)})));
  EXPECT_FALSE(_Cindral_TypeRef::equal(point("P"), struct_of("P", {simple(tk_long), simple(tk_long)}, tk_except)));
  EXPECT_FALSE(_Cindral_TypeRef::equal(sequence_of(simple(tk_octet), 4), sequence_of(simple(tk_octet))));

  // A recursive type against an independently built copy: the comparison ends.
  Recursive one, two;
  EXPECT_TRUE(_Cindral_TypeRef::equal(one.ref(), two.ref()));
}

TEST(TypeObjects, ParametersAndMembersBeyondTheLast) {
  const _Cindral_IDL_StringType bounded(12, 0);
  EXPECT_EQ(bounded.parameter_count(), 1u);
  EXPECT_EQ(bounded.parameter(0).number, 12u);
  EXPECT_EQ(bounded.parameter(1).number, 12u) << "index 1 answers the bound too";
  EXPECT_EQ(bounded.parameter(2).kind, tk_null);

  const _Cindral_TypeRef record = struct_of("R", {simple(tk_short)});
  const auto* type = cindral_type_cast<_Cindral_IDL_StructType>(record);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->parameter_count(), 5u);
  EXPECT_EQ(type->parameter(3).kind, tk_string);
  EXPECT_EQ(type->parameter(4).kind, tk_TypeCode);
  EXPECT_TRUE(type->member_name(1).is_null());
  EXPECT_TRUE(type->member_type(1).is_empty());
  EXPECT_EQ(cindral_type_cast<_Cindral_IDL_ExceptType>(record), nullptr);

  const _Cindral_IDL_UnionType choice(text("IDL:U:1.0"), text("U"), simple(tk_long), -1, {4}, {text("a")},
                                      {simple(tk_double)}, 0);
  EXPECT_EQ(choice.parameter_count(), 8u);
  EXPECT_EQ(choice.label(1), 0);
  EXPECT_TRUE(choice.member_name(1).is_null());
  EXPECT_TRUE(choice.member_type(1).is_empty());
}

// struct S { sequence<S> kids; }: the element is an indirection whose offset
// designates the recorded kind of the sequence type, and reading it back
// gives a struct whose element type is that struct itself.
TEST(TypeCode, RecursiveStructRoundTrip) {
  Recursive recursive;
  const Bytes expected = {
      0x0F, 0, 0, 0,                                      // kind struct, recorded at 0
      0x09, 0, 0, 0, 'I', 'D', 'L', ':', 'S', ':', '1', '.', '0',  // id
      0, 0, 0, 0x01, 0, 0, 0, 'S',                        // pad, name
      0, 0, 0, 0x01, 0, 0, 0,                             // pad, one member
      0x04, 0, 0, 0, 'k', 'i', 'd', 's',                  // its name
      0x13, 0, 0, 0,                                      // kind sequence, recorded at 40
      0, 0, 0, 0,                                         // bound 0
      0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF,     // -1, offset 40 - (52 + 4) = -16
  };
  ASSERT_EQ(written(recursive.ref()), expected);

  _Cindral_TypeRef back;
  ASSERT_TRUE(read(expected, back));
  const auto* s = cindral_type_cast<_Cindral_IDL_StructType>(back);
  ASSERT_NE(s, nullptr);
  const auto* kids = cindral_type_cast<_Cindral_IDL_SequenceType>(s->member_type(0));
  ASSERT_NE(kids, nullptr);
  EXPECT_EQ(kids->element().type_object(), s) << "the element type is the struct itself";
  EXPECT_TRUE(_Cindral_TypeRef::equal(back, recursive.ref()));
  EXPECT_EQ(written(back), expected);

  // A copy taken from inside keeps the type alive on its own.
  _Cindral_TypeRef element = kids->element();
  back = _Cindral_TypeRef();
  EXPECT_EQ(element.kind(), tk_struct);
}

// The sequence type kept after its struct is let go still leads back to a
// live struct: the types read in one type code live and die together.
TEST(TypeCode, AMemberTypeKeptAfterItsRecursiveTypeStillLeadsBack) {
  Recursive recursive;
  const Bytes wire = written(recursive.ref());
  _Cindral_TypeRef back;
  ASSERT_TRUE(read(wire, back));
  _Cindral_TypeRef kids = cindral_type_cast<_Cindral_IDL_StructType>(back)->member_type(0);
  back = _Cindral_TypeRef();
  const auto* sequence = cindral_type_cast<_Cindral_IDL_SequenceType>(kids);
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(sequence->element().kind(), tk_struct);
  const auto* s = cindral_type_cast<_Cindral_IDL_StructType>(sequence->element());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->member_type(0).type_object(), kids.type_object());
  EXPECT_TRUE(_Cindral_TypeRef::equal(sequence->element(), recursive.ref()));
  EXPECT_EQ(kids.type_object()->references(), 1) << "only the kept reference counts";
  _Cindral_TypeRef element = sequence->element();
  kids = _Cindral_TypeRef();
  EXPECT_EQ(written(element), wire) << "and the element kept alone is whole too";
}

// A repeat that is not the type written last goes as an indirection whose
// index designates the kind written right after the first occurrence; a
// repeat right after its first occurrence goes in full again.
TEST(TypeCode, RepeatedComplexTypes) {
  const _Cindral_TypeRef e = enum_of("E", {text("x")});
  const Bytes enum_e = {0x11, 0, 0, 0, 0x09, 0, 0, 0, 'I', 'D', 'L', ':', 'E', ':', '1', '.', '0',
                        0, 0, 0, 0x01, 0, 0, 0, 'E', 0, 0, 0, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 'x'};
  // struct P { E m0; long m1; E m2; }, written after an 8-octet prefix.
  const _Cindral_TypeRef apart = struct_of("P", {e, simple(tk_long), e});
  CollectingOutStream out(8);
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(out.put_octet(0xEE));
  _Cindral_TypeRef writing = apart;
  ASSERT_TRUE(out.put_object(writing));
  const Bytes wire = out.all();
  // P's kind at 8, E in full at 48, m1's name at 88, its kind (long) recorded
  // at 96, m2's name at 100, then -1 at 108 and the offset 96 - (112 + 4) = -20.
  ASSERT_EQ(wire.size(), 116u);
  EXPECT_EQ(Bytes(wire.begin() + 48, wire.begin() + 48 + long(enum_e.size())), enum_e);
  EXPECT_EQ(Bytes(wire.begin() + 96, wire.end()),
            (Bytes{0x03, 0, 0, 0, 0x02, 0, 0, 0, 'm', '2', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xEC, 0xFF, 0xFF, 0xFF}));
  TrickleInStream in(wire);
  char prefix[8];
  ASSERT_TRUE(in.get_chars(prefix, 8));
  _Cindral_TypeRef back;
  ASSERT_TRUE(in.get_object(back));
  const auto* p = cindral_type_cast<_Cindral_IDL_StructType>(back);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->member_type(0).type_object(), p->member_type(2).type_object());
  EXPECT_TRUE(_Cindral_TypeRef::equal(back, apart));

  // struct Q { E m0; E m1; }: nothing between the two; the second goes in full.
  const _Cindral_TypeRef together = struct_of("Q", {e, e});
  const Bytes both = written(together);
  // Header to 32, "m0" and pad to 40, E to 77, pad and "m1" to 86, pad, E again to 125.
  ASSERT_EQ(both.size(), 125u);
  _Cindral_TypeRef q;
  ASSERT_TRUE(read(both, q));
  EXPECT_TRUE(_Cindral_TypeRef::equal(q, together));
}

TEST(TypeCode, SimpleAndStringTypesAreWrittenInFullEachTime) {
  const _Cindral_TypeRef text_type(new _Cindral_IDL_StringType(7, 1));
  const Bytes wire = written(struct_of("T", {text_type, text_type, simple(tk_long), simple(tk_long)}));
  size_t strings = 0, longs = 0;
  for (size_t at = 0; at + 4 <= wire.size(); at += 4) {
    strings += wire[at] == 0x12 && wire[at + 1] == 0 && at + 8 <= wire.size() && wire[at + 4] == 7;
    longs += wire[at] == 0x03 && wire[at + 1] == 0 && wire[at + 2] == 0;
  }
  EXPECT_EQ(strings, 2u);
  EXPECT_EQ(longs, 2u);
  for (uint8_t octet : wire) EXPECT_NE(octet, 0xFF) << "no indirection";
}

// A type code begins with its kind's number, as every peer reads it.
TEST(TypeCode, EachKindIsWrittenAsItsNumber) {
  const struct {
    const char* name;
    _Cindral_TypeRef type;
    uint8_t number;
  } rows[] = {
      {"short", simple(tk_short), 2},
      {"double", simple(tk_double), 7},
      {"octet", simple(tk_octet), 10},
      {"struct", struct_of("S", {simple(tk_long)}), 15},
      {"enum", enum_of("E", {text("a")}), 17},
      {"string", _Cindral_TypeRef(new _Cindral_IDL_StringType(7, 1)), 18},
      {"sequence", sequence_of(simple(tk_long)), 19},
      {"exception", struct_of("X", {simple(tk_long)}, tk_except), 22},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes wire = written(row.type);
    ASSERT_GE(wire.size(), 4u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), (Bytes{row.number, 0, 0, 0}));
  }
}

TEST(TypeCode, UnionLabelsTravelInTheDiscriminatorsEncoding) {
  const struct {
    const char* name;
    int32_t discriminator;
    std::vector<int32_t> labels;
  } rows[] = {
      {"short", tk_short, {-2, 7}},
      {"unsigned short", tk_ushort, {0xFFFE, 1}},
      {"char", tk_char, {-1, 'a'}},
      {"octet", tk_octet, {255, 0}},
      {"boolean", tk_boolean, {0, 1}},
      {"long", tk_long, {-100000, 3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const _Cindral_TypeRef choice(new _Cindral_IDL_UnionType(text("IDL:U:1.0"), text("U"), simple(row.discriminator),
                                                             1, row.labels, {text("a"), text("b")},
                                                             {simple(tk_long), _Cindral_String::_type()}, 1));
    _Cindral_TypeRef back;
    ASSERT_TRUE(read(written(choice), back));
    const auto* u = cindral_type_cast<_Cindral_IDL_UnionType>(back);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->label(0), row.labels[0]);
    EXPECT_EQ(u->label(1), row.labels[1]);
    EXPECT_EQ(u->default_index(), 1);
  }
  const _Cindral_TypeRef bad(new _Cindral_IDL_UnionType(text("IDL:U:1.0"), text("U"), simple(tk_double), -1, {1},
                                                        {text("a")}, {simple(tk_long)}, 1));
  CollectingOutStream out(8);
  _Cindral_TypeRef writing = bad;
  EXPECT_FALSE(out.put_object(writing)) << "a double cannot discriminate";
}

TEST(TypeCode, EveryKindRoundTripsInBothByteOrders) {
  const _Cindral_TypeRef alias(new _Cindral_IDL_AliasType(text("IDL:A:1.0"), text("A"), simple(tk_ulong), 1));
  const _Cindral_TypeRef types[] = {
      simple(tk_null),
      simple(tk_TypeCode),
      _Cindral_TypeRef(new _Cindral_IDL_ObjrefType(text("IDL:Scan:1.0"), text("Scan"), 1)),
      struct_of("X", {alias, sequence_of(simple(tk_double), 3)}, tk_except),
      _Cindral_TypeRef(new _Cindral_IDL_ArrayType(enum_of("E", {text("a"), text("b")}), 256, 1)),
  };
  for (const _Cindral_TypeRef& type : types) {
    SCOPED_TRACE(type.kind());
    CollectingOutStream little(8), big_inner(8);
    ReversingOutStream big(big_inner);
    _Cindral_TypeRef writing = type;
    ASSERT_TRUE(little.put_object(writing));
    ASSERT_TRUE(big.put_object(writing));
    for (bool big_endian : {false, true}) {
      TrickleInStream in(big_endian ? big_inner.all() : little.all());
      if (big_endian) in.set_byte_order(0);
      _Cindral_TypeRef back;
      ASSERT_TRUE(in.get_object(back));
      EXPECT_TRUE(_Cindral_TypeRef::equal(back, type));
    }
  }
}

// Type codes from outside: unknown kinds, stray indirections, huge counts
// and deep nesting fail cleanly, and the target keeps what it had.
TEST(TypeCode, HostileTypeCodesFail) {
  Bytes deep;
  for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {0x13, 0, 0, 0, 0, 0, 0, 0});  // sequence<sequence<...
  deep.insert(deep.end(), {0x03, 0, 0, 0});
  const struct {
    const char* name;
    Bytes wire;
  } rows[] = {
      {"kind 13", {0x0D, 0, 0, 0}},
      {"kind 23", {0x17, 0, 0, 0}},
      {"an indirection first", {0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0xFF, 0xFF, 0xFF}},
      {"struct with 2^32-1 members", {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"enum with 2^31 names", {0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"cut short", {0x13, 0, 0, 0, 0, 0}},
      {"nested deeper than the cap", deep},
  };
  for (const auto& row : rows) {
    for (bool end_known : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (end_known ? ", end known" : ", end unknown"));
      _Cindral_TypeRef kept = simple(tk_long);
      LargestAllocation::reset();
      EXPECT_FALSE(read(row.wire, kept, end_known));
      EXPECT_LT(LargestAllocation::largest(), size_t(1) << 20);
      EXPECT_EQ(kept.kind(), tk_long);
    }
  }
  // Nesting within the cap reads.
  Bytes shallow;
  for (int i = 0; i < 20; ++i) shallow.insert(shallow.end(), {0x13, 0, 0, 0, 0, 0, 0, 0});
  shallow.insert(shallow.end(), {0x03, 0, 0, 0});
  _Cindral_TypeRef nested;
  EXPECT_TRUE(read(shallow, nested));
}

TEST(TypeFacts, AliasesResolveAndWireMinimums) {
  const _Cindral_TypeRef inner(new _Cindral_IDL_AliasType(text("IDL:I:1.0"), text("I"), simple(tk_short), 1));
  const _Cindral_TypeRef outer(new _Cindral_IDL_AliasType(text("IDL:O:1.0"), text("O"), inner, 1));
  EXPECT_EQ(cindral_resolve_alias(outer).kind(), tk_short);
  EXPECT_EQ(cindral_resolve_alias(simple(tk_long)).kind(), tk_long);

  EXPECT_EQ(cindral_wire_minimum(simple(tk_double)), 8u);
  EXPECT_EQ(cindral_wire_minimum(struct_of("M", {outer, _Cindral_String::_type(), sequence_of(simple(tk_double))})), 10u);
  EXPECT_EQ(cindral_wire_minimum(_Cindral_TypeRef(new _Cindral_IDL_ArrayType(simple(tk_long), 256, 1))), 1024u);
  Recursive recursive;
  EXPECT_EQ(cindral_wire_minimum(recursive.ref()), 4u) << "the sequence ends the recursion";
}

// A peer can send struct S { long m0; S m1; S m2; }: each S member is an
// indirection through the long's kind. Such a type reads, but no value of it
// can: its size is unbounded, and measuring it must not branch without end.
TEST(TypeFacts, AStructThatHoldsItselfTwiceHasNoFiniteWireSize) {
  const Bytes wire = {
      0x0F, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  3, 0, 0, 0,   // struct, id "", name "", 3 members
      0, 0, 0, 0,  3, 0, 0, 0,                                // m0 "": long (its kind at 20)
      0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  0xF0, 0xFF, 0xFF, 0xFF,  // m1 "": back to 20 (count-back 1: S)
      0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  0xE4, 0xFF, 0xFF, 0xFF,  // m2 "": the same
  };
  _Cindral_TypeRef type;
  ASSERT_TRUE(read(wire, type));
  const auto* s = cindral_type_cast<_Cindral_IDL_StructType>(type);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->member_type(1).type_object(), type.type_object());
  EXPECT_EQ(s->member_type(2).type_object(), type.type_object());
  EXPECT_EQ(cindral_wire_minimum(type), UINT64_MAX);
}

}  // namespace
