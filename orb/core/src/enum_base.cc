#include "cindral/enum_base.h"

#include "cindral/mapping.h"
#include "cindral/transport_stream.h"
#include "type_of.h"

namespace {

const _Cindral_IDL_EnumType& enum_type_of(const _Cindral_TxType& value) {
  return cindral_type_of<_Cindral_IDL_EnumType>(value);
}

}  // namespace

const _Cindral_String& _Cindral_EnumBase::repository_id() const { return enum_type_of(*this).id(); }

const _Cindral_String& _Cindral_EnumBase::name() const { return enum_type_of(*this).name(); }

uint32_t _Cindral_EnumBase::member_count() const { return enum_type_of(*this).member_count(); }

const _Cindral_String& _Cindral_EnumBase::member_name(uint32_t index) const {
  return enum_type_of(*this).member_name(index);
}

void* _Cindral_EnumBase::cast(_Cindral_ClassId id) { return id == class_id() ? this : _Cindral_TxType::cast(id); }

bool _Cindral_AddressableEnum::marshal(_Cindral_Transport_OutStream& out) { return out.put_ulong(value()); }

bool _Cindral_AddressableEnum::unmarshal(_Cindral_Transport_InStream& in) {
  const _Cindral_ValueHolder cell = reference();
  if (!cell.is_empty()) return cell.unmarshal(in);
  uint32_t read = 0;
  return in.get_ulong(read) && set_value(read);
}

void* _Cindral_AddressableEnum::narrow(const _Cindral_Representation& asked) {
  return asked == _addressable_representation() ? this : nullptr;
}

void* _Cindral_AddressableEnum::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_EnumBase::cast(id);
}

const _Cindral_Representation& _Cindral_AddressableEnum::_addressable_representation() {
  static _Cindral_IDL_EnumType type(_Cindral_String("Cindral:Cindral/AddressableEnum:1.0"),
                                    _Cindral_String("Cindral::AddressableEnum"), 0, nullptr, 0);
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_Cindral_TypeRef(&type), 0, nullptr);
  return representation;
}
