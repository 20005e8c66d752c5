/*
 * Turns USB and IEEE 1284.4 profiles into encapsulated octets and back. Decoding reads a device
 * key and an object key from the body, finds or makes the connection entry for that device key,
 * and builds the profile on the entry. Encoding writes the same fields in the same order from the
 * profile, so reader and writer must change together. Both directions stop at the first field that
 * fails: decoding then gives null, and encoding an empty sequence.
 */
#include "usb/profile.h"

#include "cindral/limits.h"
#include "giop/object_key.h"
#include "iop/sequence_stream.h"

#include <new>
#include <utility>

namespace {

constexpr uint32_t kBodySize = 256;

bool read_string(_Cindral_Transport_InStream& in, _Cindral_String& text) { return text.unmarshal(in); }

bool write_string(_Cindral_Transport_OutStream& out, const _Cindral_String& text) {
  _Cindral_String copy = text;
  return copy.marshal(out);
}

// Only version 1.0 is accepted: a body that starts with 1 and 1 is refused before its strings are
// read.
bool read_version_and_identity(_Cindral_Transport_InStream& in, UsbIOP::Identity& identity) {
  uint8_t major = 0;
  uint8_t minor = 0;
  return in.get_octet(major) && in.get_octet(minor) && major == 1 && minor == 0 &&
         read_string(in, identity.first) && read_string(in, identity.second) && read_string(in, identity.third);
}

bool write_version_and_identity(_Cindral_Transport_OutStream& out, const UsbIOP::Identity& identity) {
  return out.put_octet(1) && out.put_octet(0) && write_string(out, identity.first) &&
         write_string(out, identity.second) && write_string(out, identity.third);
}

bool read_triples(_Cindral_Transport_InStream& in, std::vector<UsbIOP::ListeningPoint>& triples) {
  uint32_t count = 0;
  // The count comes from the body, so it is checked before the resize, at 3 octets a triple: 4
  // triples need 12 octets of input.
  if (!in.get_ulong(count) || !cindral_count_fits(in, count, 3, sizeof(UsbIOP::ListeningPoint))) return false;
  try {
    triples.resize(count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (UsbIOP::ListeningPoint& triple : triples)
    if (!in.get_octet(triple.device_class) || !in.get_octet(triple.subclass) || !in.get_octet(triple.protocol))
      return false;
  return true;
}

bool write_triples(_Cindral_Transport_OutStream& out, const std::vector<UsbIOP::ListeningPoint>& triples) {
  if (!out.put_ulong(uint32_t(triples.size()))) return false;
  for (const UsbIOP::ListeningPoint& triple : triples)
    if (!out.put_octet(triple.device_class) || !out.put_octet(triple.subclass) || !out.put_octet(triple.protocol))
      return false;
  return true;
}

// A profile on the entry of `key`, which it keeps; null when either cannot be made.
template <class Profile, class Key>
Profile* make_on_entry(const Key& key, const _IOP_OctetSeq& object_key) {
  // The entry comes first because the profile holds a reference to it. If the profile cannot be
  // allocated, the local reference is let go on return.
  typename UsbIOP::ConnectionEntry<Key>::Ref entry = UsbIOP::ConnectionEntry<Key>::find_or_make(key);
  return entry.is_null() ? nullptr : new (std::nothrow) Profile(std::move(entry), object_key);
}

}  // namespace

template <class Entry>
_UsbIOP_ProfileBase<Entry>::_UsbIOP_ProfileBase(uint32_t tag, typename Entry::Ref entry, const char* magic,
                                                const _IOP_OctetSeq& key)
    : _GIOP_Profile(tag), entry_(std::move(entry)), object_key_(key) {
  // A key that does not have the form for this magic is kept octet for octet. One that does is
  // rebuilt from its two parts, so `body` writes the rebuilt key and not the octets received.
  keys_form_ = GIOP::read_object_keys(object_key_, magic, key_a_, key_b_);
  if (keys_form_) object_key_ = GIOP::object_keys(magic, key_a_, key_b_);
}

// The constructor template is defined only in this source file, so both entry kinds are
// instantiated here for other files to link against.
template class _UsbIOP_ProfileBase<UsbIOP::UsbConnectionEntry>;
template class _UsbIOP_ProfileBase<UsbIOP::Dot4ConnectionEntry>;

_UsbIOP_Profile::_UsbIOP_Profile(UsbIOP::UsbConnectionEntry::Ref entry, const _IOP_OctetSeq& key)
    : _UsbIOP_ProfileBase(kTag, std::move(entry), kKeyMagic, key) {}

_Dot4IOP_Profile::_Dot4IOP_Profile(UsbIOP::Dot4ConnectionEntry::Ref entry, const _IOP_OctetSeq& key)
    : _UsbIOP_ProfileBase(kTag, std::move(entry), kKeyMagic, key) {}

_UsbIOP_Profile* _UsbIOP_Profile::from_body(const _IOP_OctetSeq& body) {
  _IOP_EncapsInStream in(body);
  UsbIOP::UsbKey device;
  _IOP_OctetSeq key;
  // No entry is looked up or made until the whole body has been read, so a malformed body leaves
  // nothing behind in the connection table.
  if (!read_version_and_identity(in, device.identity) || !read_triples(in, device.triples) || !key.read(in))
    return nullptr;
  return make_on_entry<_UsbIOP_Profile>(device, key);
}

_UsbIOP_Profile* _UsbIOP_Profile::with_keys(const UsbIOP::UsbKey& device, const _Cindral_String& key_a,
                                            const _Cindral_String& key_b) {
  const _IOP_OctetSeq key = GIOP::object_keys(kKeyMagic, key_a, key_b);
  // An empty key counts as a failure, and the profile is refused before an entry is made for it.
  return key.length() != 0 ? make_on_entry<_UsbIOP_Profile>(device, key) : nullptr;
}

_IOP_OctetSeq _UsbIOP_Profile::body() const {
  _IOP_EncapsOutStream out(kBodySize);
  // A failed write gives an empty sequence, never a partly written body.
  if (!write_version_and_identity(out, identity()) || !write_triples(out, triples()) || !object_key().write(out))
    return _IOP_OctetSeq();
  return out.octets();
}

_Dot4IOP_Profile* _Dot4IOP_Profile::from_body(const _IOP_OctetSeq& body) {
  _IOP_EncapsInStream in(body);
  UsbIOP::Dot4Key channel;
  _IOP_OctetSeq key;
  // The service name and the channel octet stand where the USB body has its triples.
  if (!read_version_and_identity(in, channel.identity) || !read_string(in, channel.service) ||
      !in.get_octet(channel.channel) || !key.read(in))
    return nullptr;
  return make_on_entry<_Dot4IOP_Profile>(channel, key);
}

_Dot4IOP_Profile* _Dot4IOP_Profile::with_keys(const UsbIOP::Dot4Key& channel, const _Cindral_String& key_a,
                                              const _Cindral_String& key_b) {
  const _IOP_OctetSeq key = GIOP::object_keys(kKeyMagic, key_a, key_b);
  return key.length() != 0 ? make_on_entry<_Dot4IOP_Profile>(channel, key) : nullptr;
}

_IOP_OctetSeq _Dot4IOP_Profile::body() const {
  _IOP_EncapsOutStream out(kBodySize);
  if (!write_version_and_identity(out, identity()) || !write_string(out, service()) || !out.put_octet(channel()) ||
      !object_key().write(out))
    return _IOP_OctetSeq();
  return out.octets();
}

// The tag is ignored: this factory is registered under the USB tag alone and reads every body as
// that kind. The caller gets null for a body that cannot be read.
_IOP_ProfileBase* _UsbIOP_ProfileFactory::create(uint32_t, const _IOP_OctetSeq& body) {
  return _UsbIOP_Profile::from_body(body);
}

_IOP_ProfileBase* _Dot4IOP_ProfileFactory::create(uint32_t, const _IOP_OctetSeq& body) {
  return _Dot4IOP_Profile::from_body(body);
}
