/*
 * Keeps the settings and the outcome of a call as components attached to its call info. Setters
 * create the component they need, while the getters and clear() only look it up, so asking for an
 * exception leaves nothing behind. When no component can be had, setters do nothing and getters
 * return null.
 */
#include "cindral/vek_env.h"

namespace {

constexpr uint32_t kLargestSeconds = 0x7FFFFFFF;
constexpr uint32_t kDefaultSeconds = 65535;

}  // namespace

_VEK_TimeVal::_VEK_TimeVal(uint32_t seconds, uint32_t fraction) : seconds_(seconds), fraction_(fraction) {
  // A limit beyond the range becomes the largest one: 0x80000000 seconds turns into 0x7FFFFFFF
  // with no fraction.
  if (seconds > kLargestSeconds) {
    seconds_ = kLargestSeconds;
    fraction_ = 0;
  } else if (fraction > kFractionsPerSecond) {
    // Whole seconds inside the fraction are carried over: 3 seconds with two and a half seconds'
    // worth of fraction become 5 seconds and a half.
    seconds_ += fraction / kFractionsPerSecond;  // at most 42949 more: no overflow
    fraction_ = fraction % kFractionsPerSecond;
  }
}

_VEK_Environment::_VEK_Environment() : call_info_(&embedded_), time_(kDefaultSeconds, 0) {
  if (_Cindral_BindingPolicy* policy = _Cindral_BindingPolicy::find_or_create(call_info_)) policy->rebind = 1;
  if (_Cindral_CallDuration* duration = _Cindral_CallDuration::find_or_create(call_info_)) duration->oneway = 0;
}

void _VEK_Environment::set_exception(_Cindral_TxType* value, int32_t mode) {
  if (_Cindral_CallException* component = _Cindral_CallException::find_or_create(call_info_))
    component->set_exception(value, mode);
}

void _VEK_Environment::set_call_duration(const _VEK_TimeVal& limit) {
  // Changes only the time limit; the oneway setting in the same component stays as it was.
  if (_Cindral_CallDuration* duration = _Cindral_CallDuration::find_or_create(call_info_)) {
    duration->seconds = limit.seconds();
    duration->fraction = limit.fraction();
  }
}

void _VEK_Environment::set_representation_list(_Cindral_RepresentationList* list) {
  if (_Cindral_CallException* component = _Cindral_CallException::find_or_create(call_info_))
    component->set_representation_list(list);
}

_Cindral_RepresentationList* _VEK_Environment::representation_list() const {
  const _Cindral_CallException* component = _Cindral_CallException::find(call_info_);
  return component != nullptr ? component->representation_list() : nullptr;
}

_Cindral_TxType* _VEK_Environment::exception() const {
  const _Cindral_CallException* component = _Cindral_CallException::find(call_info_);
  return component != nullptr ? component->exception() : nullptr;
}

void _VEK_Environment::clear() {
  if (_Cindral_CallException* component = _Cindral_CallException::find(call_info_)) component->clear();
}

// The previous list is read before the body installs the new one, so nested scopes restore each
// other's lists in reverse order. The environment has to outlive the scope, whose destructor
// writes to it.
_VEK_RepresentationListScope::_VEK_RepresentationListScope(_VEK_Environment& env, _Cindral_RepresentationList* list)
    : env_(env), previous_(env.representation_list()) {
  env_.set_representation_list(list);
}

_VEK_RepresentationListScope::~_VEK_RepresentationListScope() { env_.set_representation_list(previous_); }
