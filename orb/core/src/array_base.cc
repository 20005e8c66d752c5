/*
 * Marshals and unmarshals an array element by element, leaving the loop to the shared part helpers
 * and giving them only the length, the element type and callbacks into the array.
 */
#include "cindral/array_base.h"

#include "kind_representation.h"
#include "read_part.h"

bool _Cindral_AddressableArray::marshal(_Cindral_Transport_OutStream& out) {
  return cindral_write_parts(length(), out, [&](uint32_t i) { return element(i); });
}

bool _Cindral_AddressableArray::unmarshal(_Cindral_Transport_InStream& in) {
  // An element can be filled through its reference, or from a made value that set_element takes
  // with CINDRAL_ADOPT.
  return cindral_read_parts(
      length(), element_type(), representation().mapping(), in, [&](uint32_t i) { return element_reference(i); },
      [&](uint32_t i, const _Cindral_ValueHolder& made) { return set_element(i, made, CINDRAL_ADOPT); });
}

const _Cindral_Representation& _Cindral_AddressableArray::_addressable_representation() {
  static const _Cindral_KindRepresentation<_Cindral_IDL_ArrayType> generic(_Cindral_TypeRef(), 0, 0);
  return generic.representation();
}
