/*
 * Checks that a value held by a pointer to its virtual base can be cast to the interfaces it
 * implements, deleted, cloned and narrowed. A cast starts at the most-derived override, here
 * Addressable's, and walks on to StructLike and then to the base, stopping at the first class
 * whose id matches. Record counts its destructor calls, which is how the tests see when an object
 * is deleted.
 */
#include "cindral/representation.h"
#include "cindral/tckind.h"
#include "cindral/transport_stream.h"
#include "cindral/value_holder.h"

#include <gtest/gtest.h>

namespace {

// A small family after the value classes: interfaces are virtual bases, and
// each class that has an id answers for it before asking its bases.
class StructLike : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<StructLike>(); }
  // `this` becomes void* as a StructLike*, so the caller may only turn it back into StructLike*;
  // with virtual bases the address can differ from that of the base pointer the cast began with.
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : _Cindral_TxType::cast(id); }
  int struct_marker = 1;
};

class Addressable : public virtual StructLike {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<Addressable>(); }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : StructLike::cast(id); }
  int addressable_marker = 2;
};

class Unrelated : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<Unrelated>(); }
};

// A Record on the stack counts here too, so a test that reads this resets it first.
int destroyed = 0;

// The most-derived class has no id of its own.
class Record : public Addressable {
 public:
  ~Record() override { ++destroyed; }
  bool marshal(_Cindral_Transport_OutStream&) override { return true; }
  bool unmarshal(_Cindral_Transport_InStream&) override { return true; }
  const _Cindral_Representation& representation() const override { return _Cindral_Representation::empty(); }
  void* narrow(const _Cindral_Representation& asked) override {
    return narrow_to(this, _Cindral_Representation::empty(), asked);
  }
  _Cindral_ValueHolder clone() const override { return cindral_new_value<Record>(); }
};

TEST(ValueModel, CastFindsEachInterfaceSubObject) {
  Record record;
  _Cindral_TxType* value = &record;
  StructLike* as_struct = cindral_cast<StructLike>(value);
  Addressable* as_addressable = cindral_cast<Addressable>(value);
  ASSERT_NE(as_struct, nullptr);
  ASSERT_NE(as_addressable, nullptr);
  EXPECT_EQ(as_struct, static_cast<StructLike*>(&record));
  EXPECT_EQ(as_struct->struct_marker, 1);
  EXPECT_EQ(as_addressable->addressable_marker, 2);
  EXPECT_EQ(cindral_cast<Unrelated>(value), nullptr);
  EXPECT_EQ(cindral_cast<StructLike>(nullptr), nullptr);
  EXPECT_NE(StructLike::class_id(), Addressable::class_id());
}

TEST(ValueModel, DestroyDeletesThroughTheBaseAndIgnoresNull) {
  destroyed = 0;
  _Cindral_TxType::destroy(nullptr);
  _Cindral_TxType::destroy(new Record);
  EXPECT_EQ(destroyed, 1);
  // The temporary dies at the end of this statement, taking the count from 1 to 2, while the clone
  // lives on in the holder until release_value() makes it 3.
  _Cindral_ValueHolder clone = Record().clone();
  EXPECT_EQ(destroyed, 2) << "the temporary";
  clone.release_value();
  EXPECT_EQ(destroyed, 3);
  EXPECT_TRUE(clone.is_empty());
}

TEST(ValueModel, NarrowAnswersTheValueForItsOwnRepresentationOnly) {
  Record record;
  EXPECT_EQ(record.narrow(_Cindral_Representation::empty()), static_cast<void*>(&record));
  EXPECT_EQ(record.narrow(_Cindral_Representation::simple(tk_long, 1)), nullptr);
  EXPECT_EQ(record.type().kind(), tk_null);
}

TEST(ValueModel, SimpleKindsAreTheFirstEleven) {
  EXPECT_TRUE(cindral_is_simple_kind(tk_null));
  EXPECT_TRUE(cindral_is_simple_kind(tk_octet));
  EXPECT_FALSE(cindral_is_simple_kind(tk_any));
  // A negative kind must fail too; a check of the upper bound alone would let it through.
  EXPECT_FALSE(cindral_is_simple_kind(-1));
}

}  // namespace
