// Enums: a value of an enum type, travelling as an unsigned long.
#pragma once
#include "cindral/value_base.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_EnumBase : public _Cindral_KindBase<_Cindral_EnumBase, _Cindral_IDL_EnumType> {
 public:
  // From the enum type of the value's representation (empty when it is not one).
  using _Cindral_KindBase::member_count, _Cindral_KindBase::member_name, _Cindral_KindBase::name,
      _Cindral_KindBase::repository_id;
};

class _Cindral_AddressableEnum : public _Cindral_AddressableClass<_Cindral_AddressableEnum, _Cindral_EnumBase> {
 public:
  virtual bool set_value(uint32_t value) = 0;
  virtual uint32_t value() const = 0;
  // A holder referring to the value's cell in place, or empty.
  virtual _Cindral_ValueHolder reference() { return {}; }

  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;

  // "Cindral::AddressableEnum".
  static const _Cindral_Representation& _addressable_representation();
};
