// Value holders, representations and mappings.
#include "cdr_test_streams.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/representation_list.h"
#include "cindral/value_holder.h"

#include "cindral/object.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Marshal and unmarshal both report success on an empty holder although no octet moves, so the
// read succeeds even on a stream with no bytes at all.
TEST(ValueHolder, EmptyHoldersWriteAndReadNothing) {
  _Cindral_ValueHolder empty;
  CollectingOutStream out(8);
  EXPECT_TRUE(empty.marshal(out));
  EXPECT_TRUE(out.all().empty());
  TrickleInStream in(Bytes{});
  EXPECT_TRUE(empty.unmarshal(in));
  // The addresses are compared, not the contents: an empty holder answers the one shared empty
  // representation.
  EXPECT_EQ(&empty.representation(), &_Cindral_Representation::empty());
  // Even a request for the representation the holder reports gives null, because there is no value
  // to point at.
  EXPECT_EQ(empty.get(_Cindral_Representation::empty()), nullptr);
}

// The holder keeps the variable's address, not a copy of its value, so the assignment made after
// from_long is what gets written. The variable must therefore outlive the holder.
TEST(ValueHolder, ACellIsWrittenFromTheVariableItRefersTo) {
  int32_t value = 1;
  const _Cindral_ValueHolder holder = _Cindral_ValueHolder::from_long(&value);
  value = 0x01020304;
  CollectingOutStream out(8);
  // This octet moves the stream to offset 1, which forces three padding zeros before the long can
  // start at offset 4. 0x01020304 then follows low byte first, as 4, 3, 2, 1.
  ASSERT_TRUE(out.put_octet(0xEE));
  ASSERT_TRUE(holder.marshal(out));
  EXPECT_EQ(out.all(), (Bytes{0xEE, 0, 0, 0, 4, 3, 2, 1})) << "a 4-aligned long, current value";
}

// Two holders are equal when they refer to the same variable with the same type. a and b both
// contain 5 and still compare unequal.
TEST(ValueHolder, EqualityIsIdentity) {
  int32_t a = 5, b = 5;
  EXPECT_EQ(_Cindral_ValueHolder::from_long(&a), _Cindral_ValueHolder::from_long(&a));
  EXPECT_FALSE(_Cindral_ValueHolder::from_long(&a) == _Cindral_ValueHolder::from_long(&b));
  // The address is the same here and only the kind differs, which is enough to make the holders
  // unequal.
  EXPECT_FALSE(_Cindral_ValueHolder::from_long(&a) == _Cindral_ValueHolder::from_ulong(reinterpret_cast<uint32_t*>(&a)));
  EXPECT_EQ(_Cindral_ValueHolder(), _Cindral_ValueHolder::make_empty());
}

// A holder from from_long carries variant 1 of the long representation, so variant 0 of the same
// kind finds nothing. extract_simple is given the kind alone.
TEST(ValueHolder, GetMatchesTheVariantOneRepresentationOnly) {
  int32_t value = 3;
  const _Cindral_ValueHolder holder = _Cindral_ValueHolder::from_long(&value);
  EXPECT_EQ(holder.get(_Cindral_Representation::simple(tk_long, 1)), &value);
  EXPECT_EQ(holder.get(_Cindral_Representation::simple(tk_long, 0)), nullptr);
  EXPECT_EQ(holder.extract_simple(tk_long), &value);
  EXPECT_EQ(holder.extract_simple(tk_ulong), nullptr);
  EXPECT_EQ(holder.cast(_Cindral_TypeRef::class_id()), nullptr);
}

// Every simple kind: the core mapping's default value reads as zero, and a
// clone is an independent cell of the same size.
TEST(ValueHolder, DefaultCellsAndClonesOfEverySimpleKind) {
  // Counting through the kinds relies on tk_short to tk_octet being consecutive and all having
  // cells.
  for (int32_t kind = tk_short; kind <= tk_octet; ++kind) {
    SCOPED_TRACE(kind);
    _Cindral_ValueHolder made = _Cindral_Representation::simple(kind, 0).create_value();
    ASSERT_EQ(made.state(), _Cindral_ValueHolder::kCell);
    // Creation was asked of variant 0, yet the new cell reports variant 1, the same one that
    // holders over a caller's variable carry.
    EXPECT_EQ(&made.representation(), &_Cindral_Representation::simple(kind, 1));
    const uint8_t zeros[8] = {};
    // Only the double is compared over 8 bytes. The other cells may be smaller, down to one octet,
    // so just their first byte is read.
    EXPECT_EQ(std::memcmp(made.cell(), zeros, kind == tk_double ? 8 : 1), 0);
    // One marked byte fits even the smallest cell and shows whether the clone took over the
    // contents.
    std::memset(made.cell(), 0x5A, 1);
    _Cindral_ValueHolder copy = made.clone();
    ASSERT_NE(copy.cell(), nullptr);
    EXPECT_NE(copy.cell(), made.cell());
    EXPECT_EQ(*static_cast<uint8_t*>(copy.cell()), 0x5A);
    copy.release_value();
    EXPECT_TRUE(copy.is_empty());
    EXPECT_EQ(*static_cast<uint8_t*>(made.cell()), 0x5A) << "releasing the clone leaves the first cell";
    made.release_value();
  }
}

TEST(ValueHolder, CellsReadInPlaceInBothByteOrders) {
  double number = 0;
  // Sign and exponent bits 0x3FF give a factor of 1, and the next hex digit, 8, adds one half,
  // which makes 1.5.
  const Bytes big = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};  // 1.5
  TrickleInStream in(big);
  // Order 0 is big-endian and has to be set before the read, since it decides how the eight bytes
  // are assembled.
  in.set_byte_order(0);
  ASSERT_TRUE(_Cindral_ValueHolder::from_double(&number).unmarshal(in));
  EXPECT_EQ(number, 1.5);
  // The variable is an int32_t although a boolean takes a single octet in the stream. The 7 is
  // widened, not normalised to 1.
  int32_t flag = 0;
  TrickleInStream seven(Bytes{7});
  ASSERT_TRUE(_Cindral_ValueHolder::from_boolean(&flag).unmarshal(seven));
  EXPECT_EQ(flag, 7) << "a boolean reads back unchanged";
}

TEST(Representation, EqualityIsTypeMappingAndVariant) {
  const _Cindral_Representation& core_long = _Cindral_Representation::simple(tk_long, 0);
  const _Cindral_Representation same(_Cindral_TypeRef::simple(tk_long), _Cindral_CoreMapping::instance(), 0, nullptr);
  EXPECT_TRUE(core_long == same) << "the factory does not count";
  EXPECT_FALSE(core_long == _Cindral_Representation::simple(tk_long, 1));
  // Type and variant match core_long, so the mapping alone makes the difference.
  const _Cindral_Representation vek(_Cindral_TypeRef::simple(tk_long), _VEK_Mapping::instance(), 0, nullptr);
  EXPECT_FALSE(core_long == vek);
  EXPECT_TRUE(_Cindral_Representation().create_value().is_empty());
  EXPECT_EQ(_Cindral_Representation::simple(tk_any, 0).type().kind(), tk_null) << "not a simple cell kind";
}

TEST(Mapping, NamesVersionsAndRepresentations) {
  const _Cindral_Mapping& core = _Cindral_CoreMapping::instance();
  const _Cindral_Mapping& vek = _VEK_Mapping::instance();
  EXPECT_STREQ(core.name().c_str(), "Cindral Core");
  EXPECT_STREQ(vek.name().c_str(), "VEK");
  EXPECT_EQ(vek.version(), 1.0);
  EXPECT_FALSE(core.equals(vek));
  // instance() is asked a second time to show that both results count as the same mapping.
  const _Cindral_CoreMapping& again = _Cindral_CoreMapping::instance();
  EXPECT_TRUE(core.equals(again));

  // The language mapping answers the shared simple representation for a
  // long, whatever factory is asked for.
  const _Cindral_Representation made =
      vek.make_representation(_Cindral_TypeRef::simple(tk_long), 1, _Cindral_CoreMapping::default_factory);
  // The requested variant 1 is ignored along with the factory: the result equals variant 0, which
  // differs from variant 1 for a long.
  EXPECT_TRUE(made == _Cindral_Representation::simple(tk_long, 0));
  EXPECT_TRUE(vek.make_representation(_Cindral_String::_type(), 0, nullptr) == _Cindral_String::_representation());
  // The core mapping fills in its default factory.
  EXPECT_EQ(core.make_representation(_Cindral_TypeRef::simple(tk_octet), 0, nullptr).factory(),
            _Cindral_CoreMapping::default_factory);
}

// What the core mapping's default factory makes, by kind.
TEST(Mapping, TheDefaultFactoryMakesAValueOfEachKindItKnows) {
  const _Cindral_Mapping& core = _Cindral_CoreMapping::instance();
  struct Row {
    const char* name;
    _Cindral_TypeRef type;
    _Cindral_ValueHolder::State state;
  } rows[] = {
      {"long", _Cindral_TypeRef::simple(tk_long), _Cindral_ValueHolder::kCell},
      {"TypeCode", _Cindral_TypeRef::simple(tk_TypeCode), _Cindral_ValueHolder::kObject},
      {"object reference", _Cindral_Object::_type(), _Cindral_ValueHolder::kObject},
      {"string", _Cindral_String::_type(), _Cindral_ValueHolder::kObject},
      {"any", _Cindral_TypeRef::simple(tk_any), _Cindral_ValueHolder::kEmpty},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The null factory makes the core mapping use its default one, which create_value then calls
    // for the row's type.
    _Cindral_ValueHolder made = core.make_representation(row.type, 0, nullptr).create_value();
    EXPECT_EQ(made.state(), row.state);
    if (row.type.kind() == tk_objref) {
      const auto* object = static_cast<_Cindral_Object*>(made.cast(_Cindral_Object::class_id()));
      ASSERT_NE(object, nullptr);
      EXPECT_TRUE(object->is_null()) << "a nil reference";
    }
    // This also runs for the "any" row, so release_value has to accept an empty holder.
    made.release_value();
  }
}

TEST(Mapping, EmptyTypeObjectsByKind) {
  const _Cindral_Mapping& vek = _VEK_Mapping::instance();
  // A kind without an empty type object answers null, and so does a negative kind, so callers must
  // check the result.
  EXPECT_EQ(vek.empty_type(tk_Principal), nullptr);
  EXPECT_EQ(vek.empty_type(23), nullptr);
  EXPECT_EQ(vek.empty_type(-1), nullptr);
  for (int32_t kind = 0; kind <= tk_except; ++kind) {
    // tk_Principal lies inside the range but has no type object to wrap.
    if (kind == tk_Principal) continue;
    SCOPED_TRACE(kind);
    const _Cindral_TypeRef made(vek.empty_type(kind));  // owns the heap object from here
    EXPECT_EQ(made.kind(), kind);
    EXPECT_EQ(made.type_object()->heap(), 1);
  }
}

TEST(RepresentationList, ParentsAndCopies) {
  _VEK_RepresentationList global;
  const _Cindral_String id("IDL:Fault:1.0");
  ASSERT_TRUE(global.add(id, _Cindral_Representation::simple(tk_ulong, 0)));
  // With CINDRAL_COPY the new list refers to global as its parent and looks entries up there at
  // each call. With CINDRAL_ADOPT, below, it takes entries of its own. The child therefore needs
  // its parent alive.
  const _VEK_RepresentationList child(global, CINDRAL_COPY);
  const _VEK_RepresentationList copy(global, CINDRAL_ADOPT);
  _Cindral_ValueHolder via_parent = child.create_value(id);
  EXPECT_EQ(via_parent.state(), _Cindral_ValueHolder::kCell);
  via_parent.release_value();
  EXPECT_NE(copy.find(id), nullptr);
  // An unknown id gives an empty holder, not an error.
  EXPECT_TRUE(child.create_value(_Cindral_String("IDL:Other:1.0")).is_empty());
  EXPECT_EQ(child.create_exception_value(id), nullptr) << "a cell is not an exception value";
  // Clearing the parent separates the two lists: the child loses the entry at once, while the copy
  // still finds it.
  global.clear();
  EXPECT_EQ(child.find(id), nullptr);
  EXPECT_NE(copy.find(id), nullptr) << "the copy keeps its own entries";
}

}  // namespace
