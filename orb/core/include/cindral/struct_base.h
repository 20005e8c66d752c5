// Structs: a value described by its struct type object, whose members are
// reached by index. The addressable interface adds access through value
// holders, which is all the broker needs to marshal any struct, generated or
// generic: members travel in order, each in its own encoding, and are read
// in place where the value keeps them.
#pragma once
#include "cindral/representation.h"
#include "cindral/string.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_StructBase : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_StructBase>(); }

  // From the struct type of the value's representation; empty strings,
  // count 0 and empty references when that is not a struct type, and for an
  // index at or past the member count.
  virtual const _Cindral_String& repository_id() const;
  virtual const _Cindral_String& name() const;
  virtual uint32_t member_count() const;
  virtual const _Cindral_TypeRef& member_type(uint32_t index) const;
  virtual const _Cindral_String& member_name(uint32_t index) const;
  virtual bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) = 0;
  virtual bool unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) = 0;

  // All members in order; the first failure stops (earlier members stay written or read).
  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  void* narrow(const _Cindral_Representation&) override { return nullptr; }
  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_AddressableStruct : public virtual _Cindral_StructBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AddressableStruct>(); }

  // Replaces member `index` by the holder's value (mode 1 adopts it, others
  // copy). On failure nothing changes and the caller keeps what it passed.
  virtual bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  // The member as a holder that the struct keeps owning.
  virtual _Cindral_ValueHolder member(uint32_t index) { return member_reference(index); }
  // A holder referring to the member's storage in place; empty when the
  // struct keeps none (then a read makes a value and sets it).
  virtual _Cindral_ValueHolder member_reference(uint32_t) { return {}; }

  bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) override;
  bool unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) override;
  // Itself for the generic addressable-struct representation.
  void* narrow(const _Cindral_Representation& asked) override;
  void* cast(_Cindral_ClassId id) override;

  // "Cindral::AddressableStruct": through it any struct is reached generically.
  static const _Cindral_Representation& _addressable_representation();
};
