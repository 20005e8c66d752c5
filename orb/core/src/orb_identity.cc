#include "cindral/servant_record.h"
#include "cindral/vek_orb.h"
#include "os/immortal.h"
#include "os/mutex.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <utility>

namespace {

struct Identity {
  TVM_Mutex mutex;
  _Cindral_String instance_id;
  // The fingerprint of the id in force (kNoId when none), so that a key is
  // ruled out without the mutex; keys that match are compared in full under
  // it. A value, not a pointer: nothing has to outlive a change of id.
  std::atomic<uint64_t> in_force{0};
  std::list<std::pair<_Cindral_String, _Cindral_ServantRecord*>> servants;
};

// Never destroyed: references are located until the very end.
Identity& identity() { return qz_immortal<Identity>(); }

constexpr uint64_t kNoId = 0;
// A text whose characters cannot be read: any key may then be ours.
constexpr uint64_t kAnyKey = 1;

// FNV-1a of the characters, kept clear of the two values above.
uint64_t fingerprint(const _Cindral_String& text) {
  const char* chars = text.c_str();
  if (chars == nullptr) return kAnyKey;
  uint64_t hash = 0xcbf29ce484222325u;
  for (int32_t i = 0, n = text.length(); i < n; ++i) hash = (hash ^ uint8_t(chars[i])) * 0x100000001b3u;
  return hash > kAnyKey ? hash : hash + 2;
}

// Under the mutex, after the instance id changed.
void publish(Identity& id) {
  id.in_force.store(id.instance_id.is_null() ? kNoId : fingerprint(id.instance_id), std::memory_order_relaxed);
}

}  // namespace

_Cindral_String _VEK_ORB::instance_id() {
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  if (lock.failed()) return {};  // never an id the next call would not give again
  if (id.instance_id.is_null()) {
    id.instance_id = _Cindral_String(cindral_uuid_text().c_str());
    publish(id);
  }
  return id.instance_id;
}

void _VEK_ORB::set_instance_id(const _Cindral_String& text) {
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  if (lock.failed()) return;
  id.instance_id = text;
  publish(id);
}

bool _VEK_ORB::may_be_own_key(const _Cindral_String& key_a) {
  const uint64_t current = identity().in_force.load(std::memory_order_relaxed);
  if (current == kNoId || key_a.is_null()) return false;
  if (current == kAnyKey) return true;
  const uint64_t key = fingerprint(key_a);
  return key == kAnyKey || key == current;
}

_Cindral_Location _VEK_ORB::resolve(const _Cindral_String& key_a, const _Cindral_String& key_b) {
  if (key_a.is_null()) return _Cindral_Location(_Cindral_Location::kRemote);
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  // An id not made yet is no key of ours: nothing here has been published.
  if (lock.failed() || id.instance_id.is_null() || !(key_a == id.instance_id))
    return _Cindral_Location(_Cindral_Location::kRemote);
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
  if (lock.failed()) return false;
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
    if (lock.failed()) return false;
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
