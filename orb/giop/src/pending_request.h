// One outstanding request of a GIOP client: its id, what it was asked, and
// what its Reply made of it. It carries its own place in its connection's
// table of calls awaiting a Reply, and its signal.
#pragma once
#include "cindral/call_info.h"
#include "cindral/connection.h"
#include "cindral/object.h"
#include "cindral/request.h"

#include <condition_variable>
#include <cstdint>

namespace GIOP_Transport {

class Connection;
class InStream;

class PendingRequest {
 public:
  enum class Sent { Whole, NoProfile, Failed };

  // Takes the next request id of the process.
  explicit PendingRequest(_Cindral_Request::Body& body);
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  uint32_t id() const { return id_; }
  _Cindral_Request::Body& body() { return body_; }
  // The call info's oneway flag, looked up once, when the request is made.
  bool oneway() const { return oneway_; }

  // Writes the Request message, waiting for the peer to take it only until
  // `deadline`. NoProfile records InvalidObjRef; Failed (nothing or not all
  // of it went out) records nothing.
  Sent send(_Cindral_Transport_ListeningPoint& connection, _Cindral_Transport_ListeningPoint::Deadline deadline);
  // Reads the reply status and body into the request: the result and out
  // values, an exception, or the object the call is forwarded to. Whether
  // the body was read to its last value.
  bool handle_reply(InStream& in);
  // Records a system exception; the call has failed.
  void fail(int32_t kind, uint32_t completed);
  // The connection was closed under the call: read once the call has been
  // signalled (await_turn said kDone, or await_completion true).
  bool closed_under_it() const { return closed_under_it_; }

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

  // The call in its connection's table, under the connection's role mutex:
  // the next call there, and the latched signal (set once, seen by a wait
  // that starts later).
  friend class Connection;
  std::condition_variable signal_;
  PendingRequest* next_ = nullptr;
  bool done_ = false;
  bool closed_under_it_ = false;
};

}  // namespace GIOP_Transport
