// The base behaviour of connections and clients, the transport registry and
// binding.
#include "cindral/transport.h"

#include "cindral/call_info.h"
#include "cindral/object_record.h"
#include "os/immortal.h"

#include <list>
#include <new>
#include <vector>

void _Cindral_Transport_RPC_Client::release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

namespace {

struct Registry {
  TVM_Mutex mutex;
  std::list<_Cindral_Transport_Info*> transports;  // newest first
};

// Never destroyed: transports are unregistered by broker shutdown, which may
// run from another static object's destructor.
Registry& registry() {
  return qz_immortal<Registry>();
}

}  // namespace

bool register_transport(_Cindral_Transport_Info* info) {
  if (info == nullptr) return false;
  Registry& r = registry();
  TVM_MutexLock lock(&r.mutex);
  // Without the registry mutex the list is never changed: no transport is
  // registered, so binding finds none.
  if (lock.failed()) return false;
  const _Cindral_String name = info->name();
  for (_Cindral_Transport_Info* registered : r.transports)
    if (registered->name() == name) return false;
  try {
    r.transports.push_front(info);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool unregister_transport(_Cindral_Transport_Info* info) {
  if (info == nullptr) return false;
  Registry& r = registry();
  TVM_MutexLock lock(&r.mutex);
  if (lock.failed()) return false;
  r.transports.remove(info);
  return true;
}

void for_each_transport(const std::function<bool(_Cindral_Transport_Info&)>& visit) {
  Registry& r = registry();
  TVM_MutexLock lock(&r.mutex);
  if (lock.failed()) return;
  for (_Cindral_Transport_Info* info : r.transports)
    if (!visit(*info)) return;
}

// Binding connects and looks names up, so it runs outside the registry
// mutex; registered transports live until broker shutdown.
_IOP_Profile find_transport_client(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info) {
  // Without memory for the list, no transport is asked: binding fails.
  std::vector<_Cindral_Transport_Info*> transports;
  for_each_transport([&](_Cindral_Transport_Info& info) {
    try {
      transports.push_back(&info);
    } catch (const std::bad_alloc&) {
      transports.clear();
      return false;
    }
    return true;
  });
  for (_Cindral_Transport_Info* info : transports) {
    _IOP_Profile found = info->bind(record, call_info);
    if (!found.is_null()) return found;
  }
  return {};
}

_IOP_Profile bind_object(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info) {
  if (record == nullptr) return {};
  const _IOP_Profile old = record->bound_profile();
  if (!old.is_null()) {
    record->set_bound_profile({});
    old->unbind();
  }
  _IOP_Profile found = find_transport_client(record, call_info);
  const _Cindral_BindingPolicy* policy = _Cindral_BindingPolicy::find(call_info);
  if (found.is_null() && policy != nullptr && policy->rebind != 0) {
    for_each_transport([&](_Cindral_Transport_Info& info) {
      info.rediscovered(record);
      return true;
    });
    found = find_transport_client(record, call_info);
  }
  if (!found.is_null()) record->set_bound_profile(found);
  return found;
}

_Cindral_Transport_Registration::_Cindral_Transport_Registration(_Cindral_Transport_Info* info)
    : info_(info), registered_(register_transport(info)) {}

_Cindral_Transport_Registration::~_Cindral_Transport_Registration() {
  if (registered_) unregister_transport(info_);
  delete info_;
}
