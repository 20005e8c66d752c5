// Arrays: a fixed number of elements (the length of the array type), with
// no count on the wire.
#pragma once
#include "cindral/value_base.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_ArrayBase : public _Cindral_KindBase<_Cindral_ArrayBase, _Cindral_IDL_ArrayType> {
 public:
  // From the array type of the value's representation (0 and the empty
  // reference when it is not one).
  uint32_t length() const { return type_object().length(); }
  using _Cindral_KindBase::element_type;
};

class _Cindral_AddressableArray : public _Cindral_AddressableClass<_Cindral_AddressableArray, _Cindral_ArrayBase> {
 public:
  virtual bool set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  virtual _Cindral_ValueHolder element(uint32_t index) { return element_reference(index); }
  virtual _Cindral_ValueHolder element_reference(uint32_t) { return {}; }

  // Every element in order, no length in front.
  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;

  // An array type of length 0 with an empty element type.
  static const _Cindral_Representation& _addressable_representation();
};
