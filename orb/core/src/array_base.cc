#include "cindral/array_base.h"

#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "read_part.h"

namespace {

const _Cindral_IDL_ArrayType* array_type_of(const _Cindral_TxType& value) {
  return cindral_type_cast<_Cindral_IDL_ArrayType>(value.type());
}

}  // namespace

uint32_t _Cindral_ArrayBase::length() const {
  const auto* type = array_type_of(*this);
  return type != nullptr ? type->length() : 0;
}

const _Cindral_TypeRef& _Cindral_ArrayBase::element_type() const {
  static const _Cindral_TypeRef none;
  const auto* type = array_type_of(*this);
  return type != nullptr ? type->element() : none;
}

void* _Cindral_ArrayBase::cast(_Cindral_ClassId id) { return id == class_id() ? this : _Cindral_TxType::cast(id); }

bool _Cindral_AddressableArray::marshal(_Cindral_Transport_OutStream& out) {
  return cindral_write_parts(length(), out, [&](uint32_t i) { return element(i); });
}

bool _Cindral_AddressableArray::unmarshal(_Cindral_Transport_InStream& in) {
  return cindral_read_parts(
      length(), element_type(), representation().mapping(), in, [&](uint32_t i) { return element_reference(i); },
      [&](uint32_t i, const _Cindral_ValueHolder& made) { return set_element(i, made, CINDRAL_ADOPT); });
}

void* _Cindral_AddressableArray::narrow(const _Cindral_Representation& asked) {
  return asked == _addressable_representation() ? this : nullptr;
}

void* _Cindral_AddressableArray::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_ArrayBase::cast(id);
}

const _Cindral_Representation& _Cindral_AddressableArray::_addressable_representation() {
  static _Cindral_IDL_ArrayType type(_Cindral_TypeRef(), 0, 0);
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_Cindral_TypeRef(&type), 0, nullptr);
  return representation;
}
