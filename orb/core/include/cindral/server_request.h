// One call that a transport's server hands to a servant of this process: the
// servant reads the arguments through it, records a failure in its call
// info, and may send the reply itself; whatever it leaves unsent the server
// sends when the servant returns.
#pragma once
#include "cindral/string.h"

#include <cstdint>

class _Cindral_ArgList;
class _Cindral_CallInfo;
class _Cindral_ServantRecord;
class _Cindral_TxType;

class _Cindral_ServerRequest {
 public:
  virtual ~_Cindral_ServerRequest() = default;

  virtual _Cindral_String operation() const = 0;
  virtual _Cindral_CallInfo* call_info() = 0;
  // Whether the caller awaits a reply (a one-way call does not).
  virtual bool response_expected() const = 0;

  // Reads the in and inout arguments of the request into the list, which
  // the request keeps (retained) for the reply. Only the first call reads;
  // false, with Marshaling recorded, when they cannot be read.
  virtual bool read_arguments(_Cindral_ArgList* arguments) = 0;
  // Sends the reply now: the result, out and inout values of the list read
  // by read_arguments, or the recorded exception. Nothing goes out for a
  // one-way call or a second time.
  virtual bool send_reply() = 0;
  // Sends `exception` (a system exception, or a user exception of the
  // operation) as the reply.
  virtual bool send_exception(_Cindral_TxType& exception) = 0;
  // Before the call starts: serve it by the servant of another record
  // instead (retained while the call runs).
  virtual void redirect(_Cindral_ServantRecord& record) = 0;
};
