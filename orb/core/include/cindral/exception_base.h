// Exceptions as values: members in order, like a struct's. The repository id
// is not part of the value's own wire form (the reply reader and writer
// handle it).
#pragma once
#include "cindral/representation.h"
#include "cindral/string.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_ExceptionBase : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_ExceptionBase>(); }

  // The reply status an exception announces: a user or a system exception.
  enum Category : int32_t { kUser = 1, kSystem = 2 };

  // From the exception type of the value's representation.
  virtual const _Cindral_String& repository_id() const;
  virtual const _Cindral_String& name() const;
  virtual uint32_t member_count() const;
  virtual const _Cindral_TypeRef& member_type(uint32_t index) const;
  virtual const _Cindral_String& member_name(uint32_t index) const;
  virtual int32_t exception_category() const = 0;
  // The broker has no exceptions to throw: this only reports.
  virtual void _raise() = 0;
  virtual bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) = 0;
  virtual bool unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) = 0;

  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_AddressableException : public virtual _Cindral_ExceptionBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AddressableException>(); }

  virtual bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  virtual _Cindral_ValueHolder member(uint32_t index) { return member_reference(index); }
  virtual _Cindral_ValueHolder member_reference(uint32_t) { return {}; }

  bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) override;
  bool unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) override;
  void* narrow(const _Cindral_Representation& asked) override;
  void* cast(_Cindral_ClassId id) override;

  // "Cindral::AddressableException".
  static const _Cindral_Representation& _addressable_representation();
};
