/*
 * Writes a sequence as its length followed by its elements, and reads it back in the same order
 * through access by index.
 */
#include "cindral/sequence_base.h"

#include "cindral/limits.h"
#include "read_part.h"

bool _Cindral_SequenceBase::marshal(_Cindral_Transport_OutStream& out) {
  return out.put_ulong(length()) && marshal_elements(out);
}

bool _Cindral_SequenceBase::unmarshal(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!in.get_ulong(count)) return false;
  // The count comes from the sender, so it is checked before set_length() makes room for that many
  // elements.
  if (!cindral_count_fits(in, count, cindral_wire_minimum(element_type()), element_footprint())) return false;
  return unmarshal_elements(count, in);
}

bool _Cindral_AddressableSequence::marshal_elements(_Cindral_Transport_OutStream& out) {
  return cindral_write_parts(length(), out, [&](uint32_t i) { return element(i); });
}

bool _Cindral_AddressableSequence::unmarshal_elements(uint32_t count, _Cindral_Transport_InStream& in) {
  // Sized first, because element_reference(i) and set_element(i) need their slot to exist.
  return set_length(count) &&
         cindral_read_parts(
             count, element_type(), representation().mapping(), in, [&](uint32_t i) { return element_reference(i); },
             [&](uint32_t i, const _Cindral_ValueHolder& made) { return set_element(i, made, CINDRAL_ADOPT); });
}
