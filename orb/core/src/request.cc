#include "cindral/request.h"

#include "cindral/call_info.h"
#include "cindral/object_record.h"
#include "cindral/system_exception.h"
#include "cindral/transport.h"
#include "cindral/vek_env.h"

namespace {

// Records the failure; false, the result of the failed call.
bool fail(_Cindral_CallInfo* info, int32_t kind, uint32_t completed) {
  _Cindral_SystemException::record(info, kind, completed);
  return false;
}

// Whether the failed call may go out once more on a fresh binding: only when
// rebinding is allowed and the transport left a system exception that says
// the request never went out whole. A reply's exception, or one raised after
// the request was written, is final: the operation may have run, and a job
// must never be submitted twice.
bool may_retry(_Cindral_CallInfo* info, const _Cindral_Request::Body& body) {
  if (body.written()) return false;
  const _Cindral_CallException* pending = _Cindral_CallException::find(info);
  const _Cindral_BindingPolicy* policy = _Cindral_BindingPolicy::find(info);
  if (pending == nullptr || policy == nullptr || policy->rebind == 0) return false;
  const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(pending->exception());
  return failure != nullptr && failure->completed() == _Cindral_CompletionStatus::COMPLETED_NO;
}

constexpr uint32_t kNotSent = _Cindral_CompletionStatus::COMPLETED_NO;

// No transport bound the target: Transient, unless a transport that refused
// the reference has recorded why (a reference to a host we never asked).
bool not_bound(_Cindral_CallInfo* info) {
  const _Cindral_CallException* pending = _Cindral_CallException::find(info);
  if (pending != nullptr && pending->exception() != nullptr) return false;
  return fail(info, _Cindral_SystemException::kTransient, kNotSent);
}

// Makes the client kept in the profile the record's bound client, and answers it.
_Cindral_ClientRef take_client(_Cindral_ObjectRecord* record, const _IOP_Profile& profile) {
  if (profile.is_null()) return {};
  record->set_bound_client(profile->client().get());
  return record->bound_client();
}

// What a null pointer stands for, so that the body copies once from either.
template <class T>
const T& or_empty(const T* given) {
  static const T empty;
  return given != nullptr ? *given : empty;
}

}  // namespace

_Cindral_Request::_Cindral_Request(const _Cindral_Object* target, const _Cindral_String* operation,
                                   _Cindral_ArgList* arguments, _Cindral_CallInfo* call_info)
    : body_(or_empty(target), or_empty(operation), arguments, call_info) {}

bool _Cindral_Request::invoke() {
  _Cindral_CallInfo* info = body_.call_info_;
  if (_Cindral_CallException* pending = _Cindral_CallException::find(info)) pending->clear();
  const _Cindral_Object& target = body_.target_;
  if (target.is_null())
    return fail(info, _Cindral_SystemException::kInvalidObjRef, _Cindral_CompletionStatus::COMPLETED_MAYBE);
  _Cindral_ObjectRecord* record = target.record();
  _Cindral_ClientRef client = record->bound_client();
  if (client.is_null()) {
    const _IOP_Profile bound = record->bound_profile();
    client = take_client(record, bound.is_null() ? bind_object(record, info) : bound);
  }
  if (client.is_null()) return not_bound(info);
  body_.written_ = 0;
  const bool result = client->invoke(body_);
  if (!may_retry(info, body_)) return result;

  // The record keeps the live client: later calls, and the data channel
  // read through bound_listen_point, must not go to the dead one.
  client = take_client(record, bind_object(record, info));
  if (client.is_null()) return fail(info, _Cindral_SystemException::kTransient, kNotSent);
  if (_Cindral_CallException* pending = _Cindral_CallException::find(info)) pending->clear();
  body_.written_ = 0;
  return client->invoke(body_);
}

_VEK_Request::_VEK_Request(const _VEK_Object* target, const _Cindral_String* operation, _Cindral_ArgList* arguments,
                           _VEK_Environment* env)
    : _Cindral_Request(target, operation, arguments, env != nullptr ? env->call_info() : nullptr) {}

void _VEK_Request::invoke_oneway() {
  _Cindral_CallInfo* info = body().call_info();
  _Cindral_CallDuration* duration = _Cindral_CallDuration::find_or_create(info);
  if (duration == nullptr) {
    // Sent as a two-way call it would wait for a reply that never comes.
    fail(info, _Cindral_SystemException::kMemoryAllocation, kNotSent);
    return;
  }
  const int32_t was = duration->oneway;
  duration->oneway = 1;
  invoke();
  duration->oneway = was;
}
