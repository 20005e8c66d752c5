/*
 * Marshals a struct by walking its type description: the type supplies the ids, names and member
 * types, and the derived class supplies the members by index. The addressable form does this
 * through member(), member_reference() and set_member(), so it can handle a struct known only by
 * its type.
 */
#include "cindral/struct_base.h"

#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "read_part.h"
#include "type_of.h"

namespace {

const _Cindral_IDL_StructType& struct_type_of(const _Cindral_TxType& value) {
  return cindral_type_of<_Cindral_IDL_StructType>(value);
}

}  // namespace

const _Cindral_String& _Cindral_StructBase::repository_id() const { return struct_type_of(*this).id(); }

const _Cindral_String& _Cindral_StructBase::name() const { return struct_type_of(*this).name(); }

uint32_t _Cindral_StructBase::member_count() const { return struct_type_of(*this).member_count(); }

const _Cindral_TypeRef& _Cindral_StructBase::member_type(uint32_t index) const {
  return struct_type_of(*this).member_type(index);
}

const _Cindral_String& _Cindral_StructBase::member_name(uint32_t index) const {
  return struct_type_of(*this).member_name(index);
}

bool _Cindral_StructBase::marshal(_Cindral_Transport_OutStream& out) {
  // Only the members go out, in index order, without a count. The reader takes the number and
  // order from its own type, so both sides must describe the struct alike.
  return cindral_each(member_count(), [&](uint32_t i) { return marshal_member(i, out); });
}

bool _Cindral_StructBase::unmarshal(_Cindral_Transport_InStream& in) {
  return cindral_each(member_count(), [&](uint32_t i) { return unmarshal_member(i, in); });
}

void* _Cindral_StructBase::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_TxType::cast(id);
}

bool _Cindral_AddressableStruct::marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) {
  return member(index).marshal(out);
}

bool _Cindral_AddressableStruct::unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) {
  // A value that is made separately is passed to set_member() in adopt mode, so the struct takes
  // it over.
  return cindral_read_part(member_reference(index), member_type(index), representation().mapping(), in,
                           [&](const _Cindral_ValueHolder& made) { return set_member(index, made, CINDRAL_ADOPT); });
}

void* _Cindral_AddressableStruct::narrow(const _Cindral_Representation& asked) {
  // Knows only the general form; a derived class with a representation of its own must test for
  // that one itself.
  return asked == _addressable_representation() ? this : nullptr;
}

void* _Cindral_AddressableStruct::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_StructBase::cast(id);
}

const _Cindral_Representation& _Cindral_AddressableStruct::_addressable_representation() {
  // Describes no real members, so the null arrays go with a count of 0. It only gives the
  // addressable form a type of its own.
  static _Cindral_IDL_StructType type(_Cindral_String("Cindral:Cindral/AddressableStruct:1.0"),
                                      _Cindral_String("Cindral::AddressableStruct"), 0,
                                      static_cast<const _Cindral_String*>(nullptr),
                                      static_cast<const _Cindral_TypeRef*>(nullptr), 0);
  static const _Cindral_Representation representation =
      _Cindral_CoreMapping::instance().make_representation(_Cindral_TypeRef(&type), 0, nullptr);
  return representation;
}
