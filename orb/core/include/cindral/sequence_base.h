// Sequences: a length, then that many elements, each in its own encoding. A
// length read from outside is checked against what the stream can still hold
// (or a fixed cap) before any storage is sized by it.
#pragma once
#include "cindral/value_base.h"
#include "cindral/value_holder.h"

#include <cstddef>
#include <cstdint>

class _Cindral_SequenceBase : public _Cindral_KindBase<_Cindral_SequenceBase, _Cindral_IDL_SequenceType> {
 public:
  // From the sequence type of the value's representation (0 and the empty
  // reference when it is not one). A bound of 0 is unbounded.
  uint32_t bound() const { return type_object().bound(); }
  using _Cindral_KindBase::element_type;
  virtual uint32_t length() const = 0;
  virtual bool marshal_elements(_Cindral_Transport_OutStream& out) = 0;
  virtual bool unmarshal_elements(uint32_t count, _Cindral_Transport_InStream& in) = 0;

  // The length as an unsigned long, then the elements.
  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  void* narrow(const _Cindral_Representation&) override { return nullptr; }

 protected:
  // The memory one element takes, which caps the count a read may ask for.
  virtual size_t element_footprint() const { return sizeof(_Cindral_ValueHolder); }
};

class _Cindral_AddressableSequence
    : public _Cindral_ValueClass<_Cindral_AddressableSequence, _Cindral_SequenceBase> {
 public:
  // As for struct members: on failure nothing changes and the caller keeps what it passed.
  virtual bool set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  virtual _Cindral_ValueHolder element(uint32_t index) { return element_reference(index); }
  // false, with the sequence unchanged, when the storage cannot be had.
  virtual bool set_length(uint32_t count) = 0;
  virtual _Cindral_ValueHolder element_reference(uint32_t) { return {}; }

  bool marshal_elements(_Cindral_Transport_OutStream& out) override;
  // set_length, then every element in place (or through a default value).
  bool unmarshal_elements(uint32_t count, _Cindral_Transport_InStream& in) override;
};
