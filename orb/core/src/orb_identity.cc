#include "cindral/servant_record.h"
#include "cindral/vek_orb.h"
#include "os/immortal.h"
#include "os/mutex.h"

#include <list>
#include <utility>

namespace {

struct Identity {
  TVM_Mutex mutex;
  _Cindral_String instance_id;
  std::list<std::pair<_Cindral_String, _Cindral_ServantRecord*>> servants;
};

// Never destroyed: references are located until the very end.
Identity& identity() { return qz_immortal<Identity>(); }

}  // namespace

_Cindral_String _VEK_ORB::instance_id() {
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  if (lock.failed()) return {};  // never an id the next call would not give again
  if (id.instance_id.is_null()) id.instance_id = _Cindral_String(cindral_uuid_text().c_str());
  return id.instance_id;
}

void _VEK_ORB::set_instance_id(const _Cindral_String& text) {
  Identity& id = identity();
  TVM_MutexLock lock(&id.mutex);
  if (lock.failed()) return;
  id.instance_id = text;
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
