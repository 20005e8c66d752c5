#include "cindral/object_record.h"

#include "cindral/servant_record.h"
#include "cindral/vek_orb.h"
#include "os/mutex.h"
#include "os/immortal.h"

#include <new>

namespace {

// Guards record counts, the record lists of profiles and the binding fields.
// Never destroyed: references held by static objects are let go at exit.
struct RecordMutex;
TVM_Mutex& record_mutex() {
  return qz_immortal<TVM_Mutex, RecordMutex>();
}

}  // namespace

_Cindral_ObjectRecord::_Cindral_ObjectRecord(const _Cindral_String& type_id, const _IOP_ProfileList& profiles)
    : type_id_(type_id), profiles_(profiles) {}

_Cindral_ObjectRecord::~_Cindral_ObjectRecord() = default;

// The caller holds a reference: the count is above 0 and stays so.
void _Cindral_ObjectRecord::retain() { count_.fetch_add(1, std::memory_order_relaxed); }

// A release that leaves references needs no mutex. Only the last one takes
// it, so the count reaches 0 only under the mutex, where a record found
// through a profile's list is counted again: such a find between the look
// at the count and the mutex keeps the record alive.
void _Cindral_ObjectRecord::release() {
  for (int32_t count = count_.load(std::memory_order_relaxed); count > 1;)
    if (count_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  {
    TVM_MutexLock lock(&record_mutex());
    if (count_.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
    // Out of the lists before the mutex goes: nobody finds a dying record.
    _IOP_ProfileIter it(profiles_, true);
    for (_IOP_Profile profile; it.current(&profile); it.next()) profile->records().remove(this);
  }
  delete this;  // outside the mutex: letting go of the client may close a connection
}

int32_t _Cindral_ObjectRecord::references() const { return count_.load(std::memory_order_relaxed); }

_Cindral_String _Cindral_ObjectRecord::key_a() const {
  TVM_MutexLock lock(&record_mutex());
  return key_a_;
}

_Cindral_String _Cindral_ObjectRecord::key_b() const {
  TVM_MutexLock lock(&record_mutex());
  return key_b_;
}

void _Cindral_ObjectRecord::set_key_a(const _Cindral_String& key) {
  TVM_MutexLock lock(&record_mutex());
  key_a_ = key;
}

void _Cindral_ObjectRecord::set_key_b(const _Cindral_String& key) {
  TVM_MutexLock lock(&record_mutex());
  key_b_ = key;
}

_IOP_Profile _Cindral_ObjectRecord::bound_profile() const {
  TVM_MutexLock lock(&record_mutex());
  return bound_profile_;
}

void _Cindral_ObjectRecord::set_bound_profile(const _IOP_Profile& profile) {
  _IOP_Profile old = profile;  // the old handle is let go outside the mutex
  TVM_MutexLock lock(&record_mutex());
  std::swap(old, bound_profile_);
}

_Cindral_ClientRef _Cindral_ObjectRecord::bound_client() const {
  TVM_MutexLock lock(&record_mutex());
  return bound_client_;
}

// The old client is let go outside the mutex: it may close a connection.
void _Cindral_ObjectRecord::set_bound_client(_Cindral_Transport_RPC_Client* client) {
  _Cindral_ClientRef old(client);  // counted before the old one goes: it may be the same
  TVM_MutexLock lock(&record_mutex());
  std::swap(old, bound_client_);
}

_Cindral_ServantRecord* _Cindral_ObjectRecord::servant_record() const {
  TVM_MutexLock lock(&record_mutex());
  return servant_.get();
}

_Cindral_ObjectRecord::Locator _Cindral_ObjectRecord::locator() const {
  TVM_MutexLock lock(&record_mutex());
  if (!servant_.is_null()) return Locator{servant_.get(), false, {}, {}};
  // Another broker's key needs no copies: nothing is looked up for it.
  if (!_VEK_ORB::may_be_own_key(key_a_)) return Locator{};
  return Locator{nullptr, true, key_a_, key_b_};
}

void _Cindral_ObjectRecord::set_servant_record(_Cindral_ServantRecord* servant) {
  _Cindral_Counted<_Cindral_ServantRecord> old(servant);
  TVM_MutexLock lock(&record_mutex());
  std::swap(old, servant_);
}

_Cindral_ObjectRecord* find_or_create_object_record(const _Cindral_String& type_id,
                                                    const _IOP_ProfileList& profiles) {
  _IOP_Profile first;
  if (!profiles.first(&first)) return nullptr;
  // Without the record mutex no count or list could be guarded: no record
  // is made, so none is ever counted without it.
  TVM_MutexLock lock(&record_mutex());
  if (lock.failed()) return nullptr;
  ZOTL_ListIter<_Cindral_ObjectRecord*> records(first->records());
  for (_Cindral_ObjectRecord* record = nullptr; records.current(&record); records.next()) {
    const bool same_type = type_id.is_null() || record->type_id_.is_null() || record->type_id_ == type_id;
    if (same_type && _IOP_ProfileList::equal(record->profiles_, profiles)) {
      record->count_.fetch_add(1, std::memory_order_relaxed);
      return record;
    }
  }
  _Cindral_ObjectRecord* made = nullptr;
  try {
    made = new _Cindral_ObjectRecord(type_id, profiles);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // In every profile's list or in none: a record missing from one would not
  // be found again through it.
  _IOP_ProfileIter it(made->profiles_, true);
  for (_IOP_Profile profile; it.current(&profile); it.next()) {
    if (profile->records().push_back(made)) continue;
    _IOP_ProfileIter undo(made->profiles_, true);
    for (_IOP_Profile entered; undo.current(&entered); undo.next()) entered->records().remove(made);
    delete made;
    return nullptr;
  }
  return made;
}
