/*
 * Marshals an enum as the unsigned long of its value and reads it back into the cell behind it or
 * through set_value.
 */
#include "cindral/enum_base.h"

#include "cindral/transport_stream.h"
#include "kind_representation.h"

bool _Cindral_AddressableEnum::marshal(_Cindral_Transport_OutStream& out) { return out.put_ulong(value()); }

bool _Cindral_AddressableEnum::unmarshal(_Cindral_Transport_InStream& in) {
  const _Cindral_ValueHolder cell = reference();
  // A non-empty reference is read in place; otherwise set_value takes the number, and the read
  // fails if it refuses.
  if (!cell.is_empty()) return cell.unmarshal(in);
  uint32_t read = 0;
  return in.get_ulong(read) && set_value(read);
}

const _Cindral_Representation& _Cindral_AddressableEnum::_addressable_representation() {
  static const _Cindral_KindRepresentation<_Cindral_IDL_EnumType> generic(
      _Cindral_String("Cindral:Cindral/AddressableEnum:1.0"), _Cindral_String("Cindral::AddressableEnum"), 0,
      static_cast<const _Cindral_String*>(nullptr), 0);
  return generic.representation();
}
