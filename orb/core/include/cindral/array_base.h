// Arrays: a fixed number of elements (the length of the array type), with
// no count on the wire.
#pragma once
#include "cindral/representation.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_ArrayBase : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_ArrayBase>(); }

  // From the array type of the value's representation (0 and the empty
  // reference when it is not one).
  virtual uint32_t length() const;
  virtual const _Cindral_TypeRef& element_type() const;

  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_AddressableArray : public virtual _Cindral_ArrayBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AddressableArray>(); }

  virtual bool set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  virtual _Cindral_ValueHolder element(uint32_t index) { return element_reference(index); }
  virtual _Cindral_ValueHolder element_reference(uint32_t) { return {}; }

  // Every element in order, no length in front.
  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  // Itself for the generic addressable-array representation.
  void* narrow(const _Cindral_Representation& asked) override;
  void* cast(_Cindral_ClassId id) override;

  // An array type of length 0 with an empty element type.
  static const _Cindral_Representation& _addressable_representation();
};
