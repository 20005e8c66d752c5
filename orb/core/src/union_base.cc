/*
 * Carries a union over the wire as its discriminator followed by the member that it selects. The
 * base class fixes that order, and the addressable union supplies the steps from its type
 * description: labels go through the label helpers, members through an index.
 */
#include "cindral/union_base.h"

#include "kind_representation.h"
#include "read_part.h"
#include "union_label.h"

#include <vector>

bool _Cindral_UnionBase::marshal(_Cindral_Transport_OutStream& out) {
  return marshal_discriminator(out) && marshal_member(out);
}

bool _Cindral_UnionBase::unmarshal(_Cindral_Transport_InStream& in) {
  // The && also sets the order: active_member() is evaluated only after the discriminator has been
  // read, so the index belongs to the incoming value and not to the one held before.
  return unmarshal_discriminator(in) && unmarshal_member(in, active_member());
}

bool _Cindral_AddressableUnion::marshal_discriminator(_Cindral_Transport_OutStream& out) {
  return cindral_put_label(out, cindral_resolve_alias(discriminator_type()).kind(), discriminator());
}

bool _Cindral_AddressableUnion::marshal_member(_Cindral_Transport_OutStream& out) {
  // A negative index means no member is active; the discriminator alone is then the whole value,
  // and writing it counts as success.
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

const _Cindral_Representation& _Cindral_AddressableUnion::_addressable_representation() {
  static const _Cindral_KindRepresentation<_Cindral_IDL_UnionType> generic(
      _Cindral_String("Cindral:Cindral/AddressableUnion:1.0"), _Cindral_String("Cindral::AddressableUnion"),
      _Cindral_TypeRef(), -1, std::vector<int32_t>(), std::vector<_Cindral_String>(), std::vector<_Cindral_TypeRef>(),
      0);
  return generic.representation();
}
