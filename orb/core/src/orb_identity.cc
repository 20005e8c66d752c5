#include "cindral/servant_record.h"
#include "cindral/vek_orb.h"
#include "os/immortal.h"
#include "os/mutex.h"

#include <atomic>
#include <list>
#include <new>
#include <utility>

namespace {

struct Identity {
  TVM_Mutex mutex;
  _Cindral_String instance_id;
  // Every instance id there has been, once each, kept for the life of the
  // process: `in_force` points at the one in force (null when none), so a
  // key is compared with it without the mutex. Ids change only at start-up
  // and shutdown (and in tests), so the list stays short.
  std::list<_Cindral_String> ids;
  std::atomic<const _Cindral_String*> in_force{nullptr};
  std::list<std::pair<_Cindral_String, _Cindral_ServantRecord*>> servants;
};

// Never destroyed: references are located until the very end.
Identity& identity() { return qz_immortal<Identity>(); }

// Stands for an id that could not be kept: every key may then be ours, and
// is looked up under the mutex.
const _Cindral_String kNotKept;

// Under the mutex, after the instance id changed.
void publish(Identity& id) {
  const _Cindral_String* current = nullptr;
  if (!id.instance_id.is_null()) {
    for (const _Cindral_String& known : id.ids)
      if (known == id.instance_id) current = &known;
    try {
      if (current == nullptr) current = &id.ids.emplace_back(id.instance_id);
    } catch (const std::bad_alloc&) {
      current = &kNotKept;
    }
  }
  id.in_force.store(current, std::memory_order_release);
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
  const _Cindral_String* current = identity().in_force.load(std::memory_order_acquire);
  if (current == nullptr || key_a.is_null()) return false;
  return current == &kNotKept || key_a == *current;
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
