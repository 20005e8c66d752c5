// One stub call, in the shape every stub shares: name the operation, put the
// arguments in IDL order, invoke, check the environment, return the result.
// The request, the argument list and the representation list live on the
// stub's stack; every argument borrows the caller's value, so the request
// is written from the caller's objects and the reply read into them.
#pragma once
#include "cindral/arg_list.h"
#include "cindral/object.h"
#include "cindral/representation_list.h"
#include "cindral/vek_env.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// An operation's name as the IDL spells it and its parameter names, made
// once per process.
class _VEK_Operation {
 public:
  _VEK_Operation(const char* name, std::initializer_list<const char*> parameters);

  const _Cindral_String& name() const { return name_; }
  // The parameter's name; empty past the last one.
  const _Cindral_String& parameter(uint32_t index) const {
    static const _Cindral_String none;
    return index < parameters_.size() ? parameters_[index] : none;
  }

 private:
  _Cindral_String name_;
  std::vector<_Cindral_String> parameters_;
};

class _VEK_Stub {
 public:
  _VEK_Stub(_VEK_Object& target, const _VEK_Operation& operation, _Cindral_StdArgList<_VEK_Arg>& arguments,
            _VEK_Environment& env);
  _VEK_Stub(const _VEK_Stub&) = delete;
  _VEK_Stub& operator=(const _VEK_Stub&) = delete;

  // The next argument, in IDL order. Numbers are referred to where they lie
  // (an in number in the stub's own parameter); a null out pointer fails
  // the call with BadParameter before anything is sent.
  _VEK_Stub& in(uint32_t* value);
  _VEK_Stub& in(const _Cindral_TxType& value);
  _VEK_Stub& out(uint32_t* cell);
  _VEK_Stub& out(int32_t* cell);
  _VEK_Stub& out(_Cindral_TxType& value);
  _VEK_Stub& inout(_Cindral_TxType& value);

  // Two-way with an unsigned long result: the result, or SCAN_CALL_FAILED
  // when `env` holds an exception afterwards.
  uint32_t invoke();
  // Two-way without a result.
  void invoke_void();
  // One-way: no reply is read.
  void send_oneway();

 private:
  enum class Call { kTwoWay, kOneway };
  _VEK_Stub& next(int32_t mode, const _Cindral_ValueHolder& value);
  // Runs the request; false when it failed (the reason is in `env`).
  bool run(Call call);

  _VEK_Object& target_;
  const _VEK_Operation& operation_;
  _Cindral_StdArgList<_VEK_Arg>& arguments_;
  _VEK_Environment& env_;
  uint32_t next_ = 0;
  bool bad_argument_ = false;
};
