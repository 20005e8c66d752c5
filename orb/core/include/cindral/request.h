// A request: one remote operation on a target reference, with its argument
// list and the caller's call info. `invoke` binds the target to a transport
// client on first use and hands the request to it; a request that a dead
// connection kept from going out whole is rebound and sent once more.
#pragma once
#include "cindral/arg_list.h"
#include "cindral/object.h"
#include "cindral/string.h"

#include <cstdint>

class _Cindral_CallInfo;
class _VEK_Environment;

class _Cindral_Request {
 public:
  // What the transport client reads (and marks).
  class Body {
   public:
    Body(const _Cindral_Object& target, const _Cindral_String& operation, _Cindral_ArgList* arguments,
         _Cindral_CallInfo* call_info)
        : target_(target), operation_(operation), arguments_(arguments), call_info_(call_info) {}

    const _Cindral_Object& target() const { return target_; }
    const _Cindral_String& operation() const { return operation_; }
    _Cindral_ArgList* arguments() const { return arguments_; }
    _Cindral_CallInfo* call_info() const { return call_info_; }

    // The transport client calls it once the whole request message went out:
    // from then on the operation may have run, and the request is not sent again.
    void set_written() { written_ = 1; }
    bool written() const { return written_ != 0; }

   private:
    friend class _Cindral_Request;

    _Cindral_Object target_;
    _Cindral_String context_;  // carried along; nothing reads it
    _Cindral_String operation_;
    _Cindral_ArgList* arguments_;     // not owned
    _Cindral_CallInfo* call_info_;    // not owned
    int32_t written_ = 0;
  };

  _Cindral_Request(const _Cindral_Object* target, const _Cindral_String* operation, _Cindral_ArgList* arguments,
                   _Cindral_CallInfo* call_info);
  virtual ~_Cindral_Request() = default;
  _Cindral_Request(const _Cindral_Request&) = delete;
  _Cindral_Request& operator=(const _Cindral_Request&) = delete;

  // true when the transport client reported success; otherwise the failure
  // is the call info's pending exception.
  virtual bool invoke();

  Body& body() { return body_; }

 private:
  Body body_;
};

class _VEK_Request : public _Cindral_Request {
 public:
  _VEK_Request(const _VEK_Object* target, const _Cindral_String* operation, _Cindral_ArgList* arguments,
               _VEK_Environment* env);

  // Sends without awaiting a reply: the environment's oneway flag is set for
  // the call and put back afterwards. The outcome is in the environment.
  void invoke_oneway();
};
