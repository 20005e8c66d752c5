// Enums: a value of an enum type, travelling as an unsigned long.
#pragma once
#include "cindral/representation.h"
#include "cindral/string.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_EnumBase : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_EnumBase>(); }

  // From the enum type of the value's representation (empty when it is not one).
  virtual const _Cindral_String& repository_id() const;
  virtual const _Cindral_String& name() const;
  virtual uint32_t member_count() const;
  virtual const _Cindral_String& member_name(uint32_t index) const;

  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_AddressableEnum : public virtual _Cindral_EnumBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AddressableEnum>(); }

  virtual bool set_value(uint32_t value) = 0;
  virtual uint32_t value() const = 0;
  // A holder referring to the value's cell in place, or empty.
  virtual _Cindral_ValueHolder reference() { return {}; }

  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  void* narrow(const _Cindral_Representation& asked) override;
  void* cast(_Cindral_ClassId id) override;

  // "Cindral::AddressableEnum".
  static const _Cindral_Representation& _addressable_representation();
};
