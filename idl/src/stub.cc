#include "stub.h"

#include "cindral/request.h"
#include "cindral/system_exception.h"
#include "scan/constants.h"

namespace {

void record(_VEK_Environment& env, int32_t kind, uint32_t completed) {
  _Cindral_SystemException::record(env.call_info(), kind, completed);
}

}  // namespace

_VEK_Operation::_VEK_Operation(const char* name, std::initializer_list<const char*> parameters) : name_(name) {
  for (const char* parameter : parameters) parameters_.emplace_back(parameter);
}

_VEK_Stub::_VEK_Stub(_VEK_Object& target, const _VEK_Operation& operation,
                     _Cindral_StdArgList<_VEK_Arg>& arguments, _VEK_Environment& env)
    : target_(target), operation_(operation), arguments_(arguments), env_(env) {}

_VEK_Stub& _VEK_Stub::next(int32_t mode, const _Cindral_ValueHolder& value) {
  if (_VEK_Arg* argument = arguments_.element(next_)) {
    argument->set(operation_.parameter(next_), mode, value, CINDRAL_BORROW);
  }
  ++next_;
  return *this;
}

_VEK_Stub& _VEK_Stub::in(uint32_t* value) { return next(CINDRAL_ARG_IN, _Cindral_ValueHolder::from_ulong(value)); }

// An in argument is only ever written out.
_VEK_Stub& _VEK_Stub::in(const _Cindral_TxType& value) {
  return next(CINDRAL_ARG_IN, _Cindral_ValueHolder::from_object(const_cast<_Cindral_TxType*>(&value)));
}

_VEK_Stub& _VEK_Stub::out(uint32_t* cell) {
  bad_argument_ = bad_argument_ || cell == nullptr;
  return next(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_ulong(cell));
}

_VEK_Stub& _VEK_Stub::out(int32_t* cell) {
  bad_argument_ = bad_argument_ || cell == nullptr;
  return next(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_long(cell));
}

_VEK_Stub& _VEK_Stub::out(_Cindral_TxType& value) {
  return next(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_object(&value));
}

_VEK_Stub& _VEK_Stub::inout(_Cindral_TxType& value) {
  return next(CINDRAL_ARG_INOUT, _Cindral_ValueHolder::from_object(&value));
}

bool _VEK_Stub::run(Call call) {
  // Nothing is sent for a reply that would have nowhere to go.
  if (bad_argument_) {
    record(env_, _Cindral_SystemException::kBadParameter, _Cindral_CompletionStatus::COMPLETED_NO);
    return false;
  }
  // No servant here implements these interfaces, so a collocated object is
  // called like a remote one; only a nil reference stops here, unsent.
  if (target_.locate().kind() == _Cindral_Location::kNone) {
    record(env_, _Cindral_SystemException::kInvalidObjRef, _Cindral_CompletionStatus::COMPLETED_MAYBE);
    return false;
  }
  // No operation declares a user exception: the list stays empty and asks
  // the process-wide one.
  _VEK_RepresentationList exceptions(_VEK_RepresentationList::instance(), 0);
  const _VEK_RepresentationListScope installed(env_, &exceptions);
  _VEK_Request request(&target_, &operation_.name(), &arguments_, &env_);
  if (call == Call::kOneway) {
    request.invoke_oneway();
  } else if (!request.invoke() && !env_.has_exception()) {
    // A call that ended without a reply and without a reason is still a failure.
    record(env_, _Cindral_SystemException::kCommunicationFailure, _Cindral_CompletionStatus::COMPLETED_MAYBE);
  }
  if (!env_.has_exception()) return true;
  if (_Cindral_SystemException::_narrow(env_.exception()) == nullptr) {
    _Cindral_SystemException unknown(_Cindral_SystemException::kUnknown);
    env_.set_exception(&unknown, CINDRAL_COPY);
  }
  return false;
}

uint32_t _VEK_Stub::invoke() {
  uint32_t result = SCAN_CALL_FAILED;
  arguments_.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_ulong(&result), CINDRAL_BORROW);
  return run(Call::kTwoWay) ? result : SCAN_CALL_FAILED;
}

void _VEK_Stub::invoke_void() { run(Call::kTwoWay); }

void _VEK_Stub::send_oneway() { run(Call::kOneway); }
