#include "cindral/sequence_base.h"

#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "read_part.h"

namespace {

const _Cindral_IDL_SequenceType* sequence_type_of(const _Cindral_TxType& value) {
  return cindral_type_cast<_Cindral_IDL_SequenceType>(value.type());
}

}  // namespace

uint32_t _Cindral_SequenceBase::bound() const {
  const auto* type = sequence_type_of(*this);
  return type != nullptr ? type->bound() : 0;
}

const _Cindral_TypeRef& _Cindral_SequenceBase::element_type() const {
  static const _Cindral_TypeRef none;
  const auto* type = sequence_type_of(*this);
  return type != nullptr ? type->element() : none;
}

bool _Cindral_SequenceBase::marshal(_Cindral_Transport_OutStream& out) {
  return out.put_ulong(length()) && marshal_elements(out);
}

bool _Cindral_SequenceBase::unmarshal(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!in.get_ulong(count)) return false;
  if (!cindral_count_fits(in, count, cindral_wire_minimum(element_type()), element_footprint())) return false;
  return unmarshal_elements(count, in);
}

void* _Cindral_SequenceBase::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_TxType::cast(id);
}

bool _Cindral_AddressableSequence::marshal_elements(_Cindral_Transport_OutStream& out) {
  return cindral_write_parts(length(), out, [&](uint32_t i) { return element(i); });
}

bool _Cindral_AddressableSequence::unmarshal_elements(uint32_t count, _Cindral_Transport_InStream& in) {
  return set_length(count) &&
         cindral_read_parts(
             count, element_type(), representation().mapping(), in, [&](uint32_t i) { return element_reference(i); },
             [&](uint32_t i, const _Cindral_ValueHolder& made) { return set_element(i, made, CINDRAL_ADOPT); });
}

void* _Cindral_AddressableSequence::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_SequenceBase::cast(id);
}
