// The environment of the language mapping: every operation that can fail
// takes the caller's environment and leaves the failure there as a pending
// exception. It embeds the call info that requests carry.
#pragma once
#include "cindral/call_info.h"

#include <cstdint>

class _VEK_TimeVal {
 public:
  static constexpr uint32_t kFractionsPerSecond = 100000;

  // Seconds above 0x7FFFFFFF clamp to 0x7FFFFFFF (fraction 0); a fraction
  // above one second carries into the seconds.
  explicit _VEK_TimeVal(uint32_t seconds = 0, uint32_t fraction = 0);
  virtual ~_VEK_TimeVal() = default;
  _VEK_TimeVal(const _VEK_TimeVal&) = default;
  _VEK_TimeVal& operator=(const _VEK_TimeVal&) = default;

  uint32_t seconds() const { return seconds_; }
  uint32_t fraction() const { return fraction_; }

 private:
  uint32_t seconds_;
  uint32_t fraction_;
};

class _VEK_Environment {
 public:
  // Holds a BindingPolicy that allows rebinding and a CallDuration that is
  // not oneway; no CallException until the first exception.
  _VEK_Environment();
  virtual ~_VEK_Environment() = default;
  _VEK_Environment(const _VEK_Environment&) = delete;
  _VEK_Environment& operator=(const _VEK_Environment&) = delete;

  _Cindral_CallInfo* call_info() { return call_info_; }
  const _VEK_TimeVal& time() const { return time_; }

  // Records the exception (mode 0 copy, 1 adopt, 2 borrow: kept as a copy).
  void set_exception(_Cindral_TxType* value, int32_t mode);
  // The time limit of calls (kept; the transports wait without limit).
  void set_call_duration(const _VEK_TimeVal& limit);
  // The list that decodes user exceptions; not owned. Stubs install theirs
  // through _VEK_RepresentationListScope.
  void set_representation_list(_Cindral_RepresentationList* list);
  _Cindral_RepresentationList* representation_list() const;

  // The pending exception, or null; these create nothing.
  _Cindral_TxType* exception() const;
  int32_t has_exception() const { return exception() != nullptr ? 1 : 0; }
  void clear();

 private:
  _Cindral_CallInfo* call_info_;
  _Cindral_CallInfo embedded_;
  _VEK_TimeVal time_;
};

// Installs a representation list in an environment for one call and takes
// it out again when the call returns, so that the environment never refers
// to a list that lived on a finished stub's stack.
class _VEK_RepresentationListScope {
 public:
  _VEK_RepresentationListScope(_VEK_Environment& env, _Cindral_RepresentationList* list);
  ~_VEK_RepresentationListScope();
  _VEK_RepresentationListScope(const _VEK_RepresentationListScope&) = delete;
  _VEK_RepresentationListScope& operator=(const _VEK_RepresentationListScope&) = delete;

 private:
  _VEK_Environment& env_;
  _Cindral_RepresentationList* previous_;
};
