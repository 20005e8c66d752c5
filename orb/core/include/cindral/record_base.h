// Records, the shape structs and exceptions share: a value described by its
// type object, whose members are reached by index. The addressable interface
// adds access through value holders, which is all the broker needs to
// marshal any record, generated or generic: members travel in order, each in
// its own encoding, and are read in place where the value keeps them.
#pragma once
#include "cindral/value_base.h"
#include "cindral/value_holder.h"

#include <cstdint>

// The members defined out of line are in record_base.cc, instantiated there
// for structs and exceptions.
template <class Self, class Type>
class _Cindral_RecordBase : public _Cindral_KindBase<Self, Type> {
 public:
  using _Cindral_KindBase<Self, Type>::member_count, _Cindral_KindBase<Self, Type>::member_name,
      _Cindral_KindBase<Self, Type>::member_type, _Cindral_KindBase<Self, Type>::name,
      _Cindral_KindBase<Self, Type>::repository_id;

  virtual bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) = 0;
  virtual bool unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) = 0;

  // All members in order; the first failure stops (earlier members stay written or read).
  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
};

template <class Self, class Base>
class _Cindral_AddressableRecord : public _Cindral_AddressableClass<Self, Base> {
 public:
  // Replaces member `index` by the holder's value (mode 1 adopts it, others
  // copy). On failure nothing changes and the caller keeps what it passed.
  virtual bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  // The member as a holder that the record keeps owning.
  virtual _Cindral_ValueHolder member(uint32_t index) { return member_reference(index); }
  // A holder referring to the member's storage in place; empty when the
  // record keeps none (then a read makes a value and sets it).
  virtual _Cindral_ValueHolder member_reference(uint32_t) { return {}; }

  bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) override { return member(index).marshal(out); }
  bool unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) override;
};
