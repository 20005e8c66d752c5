// One outstanding request of a GIOP client: its id, what it was asked, and
// what its Reply made of it. It is its own completion in the connection's
// table of calls awaiting a reply.
#pragma once
#include "cindral/call_info.h"
#include "cindral/connection.h"
#include "cindral/object.h"
#include "cindral/request.h"

#include <cstdint>

class _Cindral_Transport_ListeningPoint;

namespace GIOP_Transport {

class InStream;

class PendingRequest : public _Cindral_Transport_ListeningPoint::Completion {
 public:
  enum class Sent { Whole, NoProfile, Failed };

  // Takes the next request id of the process.
  explicit PendingRequest(_Cindral_Request::Body& body);

  uint32_t id() const { return id_; }
  _Cindral_Request::Body& body() { return body_; }
  // The call info's oneway flag, looked up once, when the request is made.
  bool oneway() const { return oneway_; }

  // Writes the Request message. NoProfile records InvalidObjRef; Failed
  // (nothing or not all of it went out) records nothing.
  Sent send(_Cindral_Transport_ListeningPoint& connection);
  // Reads the reply status and body into the request: the result and out
  // values, an exception, or the object the call is forwarded to. Whether
  // the body was read to its last value.
  bool handle_reply(InStream& in);
  // Records a system exception; the call has failed.
  void fail(int32_t kind, uint32_t completed);

  int32_t status = 1;  // 0 once the call failed
  _Cindral_Object forward;  // not nil: the call is to go there instead

 private:
  bool read_exception(InStream& in, uint32_t reply_status);
  // A read of the reply failed after its header: Marshaling, whether the
  // peer stopped or sent something unreadable. false.
  bool unreadable();

  _Cindral_Request::Body& body_;
  uint32_t id_;
  bool oneway_;
};

}  // namespace GIOP_Transport
