/*
 * Writes and reads union labels in the wire form of the discriminator's kind. The two switches
 * have to list the same kinds with matching stream calls, or a label written by one could not be
 * read back by the other. An unlisted kind fails before the stream is touched.
 */
#include "union_label.h"

#include "cindral/tckind.h"

bool cindral_put_label(_Cindral_Transport_OutStream& out, int32_t discriminator_kind, int32_t label) {
  switch (discriminator_kind) {
    case tk_short: return out.put_short(int16_t(label));
    case tk_long: return out.put_long(label);
    case tk_ushort: return out.put_ushort(uint16_t(label));
    case tk_ulong:
    // The cast restores large unsigned labels that are held as negative numbers: 0xFFFFFFFF is
    // held as -1 and goes out as 0xFFFFFFFF again.
    case tk_enum: return out.put_ulong(uint32_t(label));
    case tk_boolean: return out.put_boolean(label);
    case tk_char: return out.put_char(char(label));
    case tk_octet: return out.put_octet(uint8_t(label));
    default: return false;
  }
}

namespace {

template <class T, class Get>
bool get_as(Get get, int32_t& label) {
  T value{};
  if (!get(value)) return false;
  label = int32_t(value);
  return true;
}

}  // namespace

bool cindral_get_label(_Cindral_Transport_InStream& in, int32_t discriminator_kind, int32_t& label) {
  switch (discriminator_kind) {
    case tk_short: return get_as<int16_t>([&](int16_t& v) { return in.get_short(v); }, label);
    case tk_long: return in.get_long(label);
    case tk_ushort: return get_as<uint16_t>([&](uint16_t& v) { return in.get_ushort(v); }, label);
    case tk_ulong:
    case tk_enum: return get_as<uint32_t>([&](uint32_t& v) { return in.get_ulong(v); }, label);
    case tk_boolean: return in.get_boolean(label);
    // Plain char is unsigned on some platforms; going through signed char makes the octet 0xFF
    // give -1 everywhere, never 255.
    case tk_char: return get_as<signed char>([&](signed char& v) { return in.get_char(reinterpret_cast<char&>(v)); }, label);
    case tk_octet: return get_as<uint8_t>([&](uint8_t& v) { return in.get_octet(v); }, label);
    default: return false;
  }
}
