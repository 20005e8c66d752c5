#include "cindral/servant_record.h"
#include "cindral/vek_orb.h"
#include "os/mutex.h"

#include <array>
#include <cstdio>
#include <list>
#include <random>
#include <utility>

namespace {

struct Identity {
  TVM_Mutex mutex;
  _Cindral_String instance_id;
  std::list<std::pair<_Cindral_String, _Cindral_ServantRecord*>> servants;
};

// Never destroyed: references are located until the very end.
Identity& identity() {
  static Identity* const made = new Identity;
  return *made;
}

// A random (version 4) UUID in its 36-character text form.
_Cindral_String new_uuid_text() {
  std::random_device source;
  std::array<uint8_t, 16> octets{};
  for (uint8_t& octet : octets) octet = uint8_t(source());
  octets[6] = uint8_t((octets[6] & 0x0F) | 0x40);
  octets[8] = uint8_t((octets[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                octets[0], octets[1], octets[2], octets[3], octets[4], octets[5], octets[6], octets[7], octets[8],
                octets[9], octets[10], octets[11], octets[12], octets[13], octets[14], octets[15]);
  return _Cindral_String(text);
}

}  // namespace

_Cindral_String _VEK_ORB::instance_id() {
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  if (id.instance_id.is_null()) id.instance_id = new_uuid_text();
  return id.instance_id;
}

void _VEK_ORB::set_instance_id(const _Cindral_String& text) {
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  id.instance_id = text;
}

_Cindral_Location _VEK_ORB::resolve(const _Cindral_String& key_a, const _Cindral_String& key_b) {
  if (key_a.is_null() || !(key_a == instance_id())) return _Cindral_Location(_Cindral_Location::kRemote);
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  for (const auto& [key, record] : id.servants) {
    if (!(key == key_b)) continue;
    _Cindral_Servant* servant = record->servant();
    if (servant == nullptr || record->pending_deactivation()) break;
    return _Cindral_Location(servant->serial(), record);
  }
  return _Cindral_Location(_Cindral_Location::kNone);
}

bool _VEK_ORB::add_local_servant(const _Cindral_String& key_b, _Cindral_ServantRecord* record) {
  if (record == nullptr) return false;
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  for (const auto& entry : id.servants)
    if (entry.first == key_b) return false;
  record->retain();
  id.servants.emplace_back(key_b, record);
  return true;
}

bool _VEK_ORB::remove_local_servant(const _Cindral_String& key_b) {
  _Cindral_ServantRecord* removed = nullptr;
  {
    Identity& id = identity();
    TVM_MutexLock lock(&id.mutex);
    for (auto it = id.servants.begin(); it != id.servants.end(); ++it) {
      if (!(it->first == key_b)) continue;
      removed = it->second;
      id.servants.erase(it);
      break;
    }
  }
  if (removed != nullptr) removed->release();
  return removed != nullptr;
}
