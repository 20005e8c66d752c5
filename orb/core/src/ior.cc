/*
 * Writes an object reference as a type id, a profile count and tagged profile bodies, reads that
 * form back into an object record, and converts both ways between it and "IOR:" text. The text
 * functions only wrap write_ior and read_ior around an encapsulation stream. A null record is
 * written with no profiles. On reading, the profile count and the body lengths are held against
 * fixed limits, and against what the stream has left where that is known, before memory is taken
 * for them.
 */
#include "iop/ior.h"

#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "cindral/servant_record.h"
#include "iop/sequence_stream.h"

#include <memory>
#include <new>
#include <string_view>

namespace {

// A reference names a handful of ways to reach one object; a peer that
// announces more is not sending an IOR.
constexpr uint32_t kMaxProfiles = 256;
// Each profile takes at least its tag and its body's count on the wire.
constexpr uint32_t kProfileWireMinimum = 8;
// A profile body is a host, a port or a device identity and an object key.
constexpr uint32_t kMaxProfileBody = 64u << 10;

// The repository id the record is written with.
_Cindral_String written_type_id(_Cindral_ObjectRecord* record, const _Cindral_TypeRef& static_type) {
  if (record == nullptr) return {};
  if (!record->type_id().is_null()) return record->type_id();
  _Cindral_TypeRef type = static_type;
  _Cindral_ServantRecord* servant_record = record->servant_record();
  _Cindral_Servant* servant = servant_record != nullptr ? servant_record->servant() : nullptr;
  // A servant still in use is asked for its own type, which can be more specific than the static
  // one. One that is pending deactivation is not asked, and the static type stands.
  if (servant != nullptr && !servant_record->pending_deactivation()) type = servant->_type();
  const auto* objref = cindral_type_cast<_Cindral_IDL_ObjrefType>(type);
  return objref != nullptr ? objref->id() : _Cindral_String();
}

bool read_profile_body(_Cindral_Transport_InStream& in, _IOP_OctetSeq* body) {
  uint32_t length = 0;
  if (!in.get_ulong(length)) return false;
  const std::optional<uint32_t> left = in.remaining();
  // Where the stream cannot tell how much is left, the 64 KiB limit alone bounds the allocation.
  if (length > kMaxProfileBody || (left && length > *left)) return false;
  std::unique_ptr<uint8_t[]> octets(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
  if (octets == nullptr || (length > 0 && !in.get_octets(octets.get(), length))) return false;
  *body = _IOP_OctetSeq(length, octets.get());
  return body->length() == length;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // the text form takes any other character as 0
}

}  // namespace

bool write_ior(_Cindral_Transport_OutStream& out, _Cindral_ObjectRecord* record, const _Cindral_TypeRef& static_type) {
  _Cindral_String type_id = written_type_id(record, static_type);
  if (!out.put_object(type_id)) return false;
  if (record == nullptr) return out.put_ulong(0);
  if (!out.put_ulong(uint32_t(record->profiles().count()))) return false;
  _IOP_ProfileIter it = record->profile_iter();
  for (_IOP_Profile profile; it.current(&profile); it.next())
    if (!out.put_ulong(profile->tag()) || !profile->body().write(out)) return false;
  return true;
}

bool read_ior(_Cindral_Transport_InStream& in, _Cindral_ObjectRecord** record) {
  *record = nullptr;
  _Cindral_String type_id;
  uint32_t count = 0;
  if (!in.get_object(type_id) || !in.get_ulong(count)) return false;
  // The wire minimum is 4 octets for the tag and 4 for the body's count, so 256 profiles need at
  // least 2048 octets. A short message announcing many profiles fails here, before the loop.
  if (count > kMaxProfiles || !cindral_count_fits(in, count, kProfileWireMinimum, sizeof(_IOP_Profile)))
    return false;
  _IOP_ProfileList profiles;
  _Cindral_String key_a, key_b;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t tag = 0;
    _IOP_OctetSeq body;
    if (!in.get_ulong(tag) || !read_profile_body(in, &body)) return false;
    const _IOP_Profile profile = make_profile(tag, body);
    if (profile.is_null() || !profiles.push_back(profile)) return false;
    // The record's two keys come from the first profile alone; later profiles only join the list.
    if (i == 0) {
      key_a = profile->key_a();
      key_b = profile->key_b();
    }
  }
  *record = find_or_create_object_record(type_id, profiles);
  if (*record != nullptr) {
    (*record)->set_key_a(key_a);
    (*record)->set_key_b(key_b);
  }
  // With no profiles a null record is a valid result, a nil reference; with profiles it is a
  // failure. A record handed out carries one reference, which the caller must adopt or release.
  return count == 0 || *record != nullptr;
}

bool ior_to_string(_Cindral_ObjectRecord* record, const _Cindral_TypeRef& static_type, _Cindral_String* text) {
  _IOP_EncapsOutStream out(256);
  if (!write_ior(out, record, static_type)) return false;
  const _IOP_OctetSeq octets = out.octets();
  const _Cindral_String digits = octets.to_hex();
  // Each octet takes two digits, so 40 octets must give 80; any other length means the conversion
  // did not succeed.
  if (octets.length() == 0 || uint32_t(digits.length()) != 2 * octets.length()) return false;
  static const _Cindral_String kPrefix("IOR:");
  *text = kPrefix + digits;
  return text->c_str() != nullptr;
}

bool object_record_from_string(const _Cindral_String& text, _Cindral_ObjectRecord** record) {
  *record = nullptr;
  const char* chars = text.c_str();
  const int32_t length = text.length();
  if (chars == nullptr || length < 4 || std::string_view(chars, 4) != "IOR:") return false;
  // An odd last digit is dropped: "IOR:01f" has length 7, and (7 - 4) / 2 gives one octet.
  const uint32_t count = uint32_t(length - 4) / 2;
  std::unique_ptr<uint8_t[]> octets(new (std::nothrow) uint8_t[count > 0 ? count : 1]);
  if (octets == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i)
    octets[i] = uint8_t(hex_value(chars[4 + 2 * i]) * 16 + hex_value(chars[5 + 2 * i]));
  _IOP_EncapsInStream in(_IOP_OctetSeq(count, octets.get()));
  return read_ior(in, record);
}
