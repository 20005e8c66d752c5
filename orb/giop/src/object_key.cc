/*
 * Packs two text keys into one object key and unpacks them again: an encapsulation holding a
 * magic, then each key as an octet sequence. The magic is written without a count, so the reader
 * must be given the same one to know how many characters to take.
 */
#include "giop/object_key.h"

#include "iop/sequence_stream.h"

#include <cstring>

namespace GIOP {

namespace {

constexpr uint32_t kKeySize = 256;

_IOP_OctetSeq text_octets(const _Cindral_String& text) {
  return _IOP_OctetSeq(uint32_t(text.length()), reinterpret_cast<const uint8_t*>(text.c_str()));
}

}  // namespace

bool read_object_keys(const _IOP_OctetSeq& key, std::string_view magic, _Cindral_String& key_a,
                      _Cindral_String& key_b) {
  _IOP_EncapsInStream in(key);
  char found[16];  // a transport's name: nothing to allocate on a server's loop
  _IOP_OctetSeq a;
  _IOP_OctetSeq b;
  // The size test comes first because it keeps get_chars within the 16 characters of found. The
  // outputs are set only after both sequences are read, so a refused key leaves them as they were.
  if (magic.size() > sizeof found || !in.get_chars(found, uint32_t(magic.size())) ||
      std::memcmp(found, magic.data(), magic.size()) != 0 || !a.read(in) || !b.read(in))
    return false;
  key_a = a.to_text();
  key_b = b.to_text();
  return true;
}

_IOP_OctetSeq object_keys(std::string_view magic, const _Cindral_String& key_a, const _Cindral_String& key_b) {
  _IOP_EncapsOutStream key(kKeySize);
  if (!key.put_chars(magic.data(), uint32_t(magic.size())) || !text_octets(key_a).write(key) ||
      !text_octets(key_b).write(key))
    return _IOP_OctetSeq();
  return key.octets();
}

}  // namespace GIOP
