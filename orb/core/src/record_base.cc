/*
 * Reads and writes structs and exceptions member by member, in index order, with one set of
 * templates for both. A whole record goes through marshal() or unmarshal(), which stop at the
 * first member that fails; members read before that keep their new values.
 */
#include "cindral/record_base.h"

#include "cindral/exception_base.h"
#include "cindral/struct_base.h"
#include "kind_representation.h"
#include "read_part.h"

template <class Self, class Type>
bool _Cindral_RecordBase<Self, Type>::marshal(_Cindral_Transport_OutStream& out) {
  return cindral_each(member_count(), [&](uint32_t i) { return marshal_member(i, out); });
}

template <class Self, class Type>
bool _Cindral_RecordBase<Self, Type>::unmarshal(_Cindral_Transport_InStream& in) {
  return cindral_each(member_count(), [&](uint32_t i) { return unmarshal_member(i, in); });
}

template <class Self, class Base>
bool _Cindral_AddressableRecord<Self, Base>::unmarshal_member(uint32_t index, _Cindral_Transport_InStream& in) {
  // A member with storage is read in place through its reference. When the reference is empty, a
  // value is made with the record's own mapping and handed to set_member(); if that returns false
  // the value is released, so set_member() must not keep one it refuses.
  return cindral_read_part(member_reference(index), this->member_type(index), this->representation().mapping(), in,
                           [&](const _Cindral_ValueHolder& made) { return set_member(index, made, CINDRAL_ADOPT); });
}

// The two kinds of record.
template class _Cindral_RecordBase<_Cindral_StructBase, _Cindral_IDL_StructType>;
// The template bodies are in this .cc, so another kind of record needs its own instantiations
// here.
template class _Cindral_AddressableRecord<_Cindral_AddressableStruct, _Cindral_StructBase>;
template class _Cindral_RecordBase<_Cindral_ExceptionBase, _Cindral_IDL_ExceptType>;
template class _Cindral_AddressableRecord<_Cindral_AddressableException, _Cindral_ExceptionBase>;

// Describes a struct without naming members: both arrays are null. The object is static because
// the caller gets a reference.
const _Cindral_Representation& _Cindral_AddressableStruct::_addressable_representation() {
  static const _Cindral_KindRepresentation<_Cindral_IDL_StructType> generic(
      _Cindral_String("Cindral:Cindral/AddressableStruct:1.0"), _Cindral_String("Cindral::AddressableStruct"), 0,
      static_cast<const _Cindral_String*>(nullptr), static_cast<const _Cindral_TypeRef*>(nullptr), 0);
  return generic.representation();
}

const _Cindral_Representation& _Cindral_AddressableException::_addressable_representation() {
  static const _Cindral_KindRepresentation<_Cindral_IDL_ExceptType> generic(
      _Cindral_String("Cindral:Cindral/AddressableException:1.0"), _Cindral_String("Cindral::AddressableException"), 0,
      static_cast<const _Cindral_String*>(nullptr), static_cast<const _Cindral_TypeRef*>(nullptr), 0);
  return generic.representation();
}
