/*
 * Turns IIOP and bidirectional profiles into encapsulated bodies and back; body() writes the
 * fields in the order from_body() reads them. An IIOP profile keeps its listen point in a
 * connection table entry, so profiles with an equal point share one entry and its client. The
 * factories pass a body to from_body(), where a null result means it could not be read or memory
 * ran out.
 */
#include "iiop/profile.h"

#include "cindral/limits.h"
#include "giop/client.h"
#include "giop/object_key.h"
#include "iop/sequence_stream.h"

#include <new>
#include <utility>

namespace {

constexpr uint32_t kBodySize = 256;

bool read_listen_point(_Cindral_Transport_InStream& in, IIOP::ListenPoint& point) {
  return point.host.unmarshal(in) && in.get_ushort(point.port);
}

bool write_listen_point(_Cindral_Transport_OutStream& out, const IIOP::ListenPoint& point) {
  _Cindral_String host = point.host;
  return host.marshal(out) && out.put_ushort(point.port);
}

}  // namespace

_IIOP_Profile::_IIOP_Profile(IIOP::ConnectionEntry::Ref entry, const _IOP_OctetSeq& object_key)
    : _GIOP_Profile(kTag), entry_(std::move(entry)), object_key_(object_key) {
  // A key in the keys form goes out written afresh from its two keys.
  keys_form_ = GIOP::read_object_keys(object_key_, kKeyMagic, key_a_, key_b_);
  if (keys_form_) object_key_ = GIOP::object_keys(kKeyMagic, key_a_, key_b_);
}

_IIOP_Profile* _IIOP_Profile::on_entry(const IIOP::ListenPoint& point, const _IOP_OctetSeq& object_key) {
  // Finds the entry already listed for an equal point or makes one; null means that memory ran out
  // or its mutexes could not be made.
  IIOP::ConnectionEntry::Ref entry = IIOP::ConnectionEntry::find_or_make(point);
  return entry.is_null() ? nullptr : new (std::nothrow) _IIOP_Profile(std::move(entry), object_key);
}

_IIOP_Profile* _IIOP_Profile::from_body(const _IOP_OctetSeq& body) {
  // Only version 1.0 is taken: a body that starts with 1 and 2 gives null, before its host is
  // read.
  _IOP_EncapsInStream in(body);
  uint8_t major = 0;
  uint8_t minor = 0;
  IIOP::ListenPoint point;
  _IOP_OctetSeq key;
  if (!in.get_octet(major) || !in.get_octet(minor) || major != 1 || minor != 0 ||
      !read_listen_point(in, point) || !key.read(in))
    return nullptr;
  return on_entry(point, key);
}

_IIOP_Profile* _IIOP_Profile::with_keys(const IIOP::ListenPoint& point, const _Cindral_String& key_a,
                                        const _Cindral_String& key_b) {
  const _IOP_OctetSeq key = GIOP::object_keys(kKeyMagic, key_a, key_b);
  // An empty key sequence counts as a failure, so no table entry is looked up or made for it.
  return key.length() != 0 ? on_entry(point, key) : nullptr;
}

_IOP_OctetSeq _IIOP_Profile::body() const {
  _IOP_EncapsOutStream out(kBodySize);
  if (!out.put_octet(1) || !out.put_octet(0) || !write_listen_point(out, listen_point()) ||
      !object_key_.write(out))
    return _IOP_OctetSeq();
  return out.octets();
}

// The reference points into the entry, which this profile's entry_ keeps alive.
const IIOP::ListenPoint& _IIOP_Profile::listen_point() const { return entry_->key(); }

_Cindral_ClientRef _IIOP_Profile::client() const { return entry_->client(); }

void* _IIOP_Profile::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _GIOP_Profile::cast(id);
}

_BiDiIIOP_Profile* _BiDiIIOP_Profile::from_body(const _IOP_OctetSeq& body) {
  _IOP_EncapsInStream in(body);
  // The count comes from the body, so it is checked before it sizes anything: 1000 points need at
  // least 6000 bytes, 4 for each string count and 2 for each port.
  uint32_t count = 0;
  // A string count and a port at the least.
  if (!in.get_ulong(count) || !cindral_count_fits(in, count, 6, sizeof(IIOP::ListenPoint)))
    return nullptr;
  std::vector<IIOP::ListenPoint> points;
  try {
    points.resize(count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // One unreadable point drops the whole profile, not just that point.
  for (IIOP::ListenPoint& point : points)
    if (!read_listen_point(in, point)) return nullptr;
  return new (std::nothrow) _BiDiIIOP_Profile(std::move(points));
}

_IOP_OctetSeq _BiDiIIOP_Profile::body() const {
  _IOP_EncapsOutStream out(kBodySize);
  if (!out.put_ulong(uint32_t(points_.size()))) return _IOP_OctetSeq();
  for (const IIOP::ListenPoint& point : points_)
    if (!write_listen_point(out, point)) return _IOP_OctetSeq();
  return out.octets();
}

// The tag is not needed, as this factory is registered for a single one.
_IOP_ProfileBase* _IIOP_ProfileFactory::create(uint32_t, const _IOP_OctetSeq& body) {
  return _IIOP_Profile::from_body(body);
}

_IOP_ProfileBase* _BiDiIIOP_ProfileFactory::create(uint32_t, const _IOP_OctetSeq& body) {
  return _BiDiIIOP_Profile::from_body(body);
}
