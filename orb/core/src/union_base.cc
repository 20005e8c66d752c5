#include "cindral/union_base.h"

#include "cindral/mapping.h"
#include "read_part.h"
#include "type_of.h"
#include "union_label.h"

namespace {

const _Cindral_IDL_UnionType& union_type_of(const _Cindral_TxType& value) {
  return cindral_type_of<_Cindral_IDL_UnionType>(value);
}

}  // namespace

const _Cindral_String& _Cindral_UnionBase::repository_id() const { return union_type_of(*this).id(); }

const _Cindral_String& _Cindral_UnionBase::name() const { return union_type_of(*this).name(); }

uint32_t _Cindral_UnionBase::member_count() const { return union_type_of(*this).member_count(); }

const _Cindral_TypeRef& _Cindral_UnionBase::discriminator_type() const {
  return union_type_of(*this).discriminator();
}

int32_t _Cindral_UnionBase::default_index() const { return union_type_of(*this).default_index(); }

int32_t _Cindral_UnionBase::label(uint32_t index) const { return union_type_of(*this).label(index); }

const _Cindral_String& _Cindral_UnionBase::member_name(uint32_t index) const {
  return union_type_of(*this).member_name(index);
}

const _Cindral_TypeRef& _Cindral_UnionBase::member_type(uint32_t index) const {
  return union_type_of(*this).member_type(index);
}

bool _Cindral_UnionBase::marshal(_Cindral_Transport_OutStream& out) {
  return marshal_discriminator(out) && marshal_member(out);
}

bool _Cindral_UnionBase::unmarshal(_Cindral_Transport_InStream& in) {
  return unmarshal_discriminator(in) && unmarshal_member(in, active_member());
}

void* _Cindral_UnionBase::cast(_Cindral_ClassId id) { return id == class_id() ? this : _Cindral_TxType::cast(id); }

bool _Cindral_AddressableUnion::marshal_discriminator(_Cindral_Transport_OutStream& out) {
  return cindral_put_label(out, cindral_resolve_alias(discriminator_type()).kind(), discriminator());
}

bool _Cindral_AddressableUnion::marshal_member(_Cindral_Transport_OutStream& out) {
  return active_member() < 0 || member().marshal(out);
}

bool _Cindral_AddressableUnion::unmarshal_discriminator(_Cindral_Transport_InStream& in) {
  int32_t read = 0;
  return cindral_get_label(in, cindral_resolve_alias(discriminator_type()).kind(), read) && set_discriminator(read);
}

bool _Cindral_AddressableUnion::unmarshal_member(_Cindral_Transport_InStream& in, int32_t index) {
  if (index < 0) return true;
  return cindral_read_part(member_reference(index), member_type(uint32_t(index)), representation().mapping(), in,
                           [&](const _Cindral_ValueHolder& made) { return set_member(index, made, CINDRAL_ADOPT); });
}

void* _Cindral_AddressableUnion::narrow(const _Cindral_Representation& asked) {
  return asked == _addressable_representation() ? this : nullptr;
}

void* _Cindral_AddressableUnion::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_UnionBase::cast(id);
}

const _Cindral_Representation& _Cindral_AddressableUnion::_addressable_representation() {
  static _Cindral_IDL_UnionType type(_Cindral_String("Cindral:Cindral/AddressableUnion:1.0"),
                                     _Cindral_String("Cindral::AddressableUnion"), _Cindral_TypeRef(), -1, {}, {}, {},
                                     0);
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_Cindral_TypeRef(&type), 0, nullptr);
  return representation;
}
