#include "giop/client.h"

#include "cindral/arg_list.h"
#include "cindral/call_info.h"
#include "cindral/system_exception.h"
#include "giop/message.h"
#include "giop/message_start.h"
#include "giop/transport_stream.h"
#include "os/thread.h"
#include "os/timeouts.h"
#include "pending_request.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace GIOP_Transport {

namespace {

std::atomic<uint32_t> oneway_pause{kDefaultOnewayPauseMs};

using Deadline = Connection::Deadline;
using Turn = Connection::Turn;

// Holds the connection's send lock for a scope: the stream a message is
// written on takes it again inside, and what follows the message (a close,
// the one-way pause) happens before anyone else sends.
class SendHold {
 public:
  explicit SendHold(_Cindral_Transport_ListeningPoint& connection) : connection_(connection) {
    connection_.lock_send();
  }
  ~SendHold() { connection_.unlock_send(); }
  SendHold(const SendHold&) = delete;
  SendHold& operator=(const SendHold&) = delete;

 private:
  _Cindral_Transport_ListeningPoint& connection_;
};

// One bound for the whole of a call: the device read time-out, as long as
// a device may take over one operation. A call duration in the call info is
// kept for the caller and bounds nothing.
Deadline call_deadline() { return qzDeviceReadDeadline(); }

// Forwards followed on this thread, one inside the other.
thread_local int32_t forward_depth = 0;

constexpr uint32_t kNotSent = _Cindral_CompletionStatus::COMPLETED_NO;
constexpr uint32_t kMaybe = _Cindral_CompletionStatus::COMPLETED_MAYBE;

// The result of "_query_interface", answered here: FALSE.
void answer_query_interface(_Cindral_ArgList* arguments) {
  if (arguments == nullptr) return;
  if (auto* cell = static_cast<int32_t*>(arguments->result().value().extract_simple(8))) *cell = 0;
}

// The call goes on to the object its Reply named, on the caller's thread,
// with the same operation, arguments and call info.
bool follow_forward(PendingRequest& request) {
  _Cindral_Request::Body& body = request.body();
  if (forward_depth >= kMaxForwards) {
    request.fail(_Cindral_SystemException::kCommunicationFailure, kMaybe);
    return false;
  }
  const _Cindral_String operation = body.operation();
  _Cindral_Request again(&request.forward, &operation, body.arguments(), body.call_info());
  ++forward_depth;
  const bool ok = again.invoke();
  --forward_depth;
  return ok;
}

}  // namespace

uint32_t oneway_pause_ms() { return oneway_pause.load(); }
void set_oneway_pause_ms(uint32_t milliseconds) { oneway_pause.store(milliseconds); }

Client::Client(Connection* connection) : connection_(connection), open_(true) {}

Client::~Client() { close(); }

bool Client::is_open() const { return open_.load(std::memory_order_acquire); }

// The connection's close fails every call awaiting a reply on it, and a
// reader blocked on it wakes.
void Client::close() {
  if (open_.exchange(false, std::memory_order_acq_rel)) connection_->close();
}

bool Client::invoke(_Cindral_Request::Body& body) {
  if (!is_open()) {
    _Cindral_SystemException::record(body.call_info(), _Cindral_SystemException::kCommunicationFailure, kNotSent);
    return false;
  }
  if (body.target().is_null()) {
    _Cindral_SystemException::record(body.call_info(), _Cindral_SystemException::kInvalidObjRef, kNotSent);
    return false;
  }
  const _Cindral_String& operation = body.operation();
  static constexpr char kQueryInterface[] = "_query_interface";
  if (operation.length() == sizeof kQueryInterface - 1 && std::strcmp(operation.c_str(), kQueryInterface) == 0) {
    answer_query_interface(body.arguments());
    return true;
  }
  PendingRequest request(body);
  const bool ok = request.oneway() ? invoke_oneway(request) : invoke_twoway(request);
  if (!request.forward.is_null()) return follow_forward(request);
  return ok;
}

// Nothing is read after a one-way request; the connection's send lock is
// kept for the pause after the message, which follows every attempt, sent
// or not: the scan flow counts on it.
bool Client::invoke_oneway(PendingRequest& request) {
  const Deadline deadline = call_deadline();
  SendHold hold(*connection_);
  const PendingRequest::Sent sent = request.send(*connection_, deadline);
  if (sent == PendingRequest::Sent::Failed) {
    close();
    request.fail(_Cindral_SystemException::kCommunicationFailure, kNotSent);
  } else if (sent == PendingRequest::Sent::Whole) {
    request.body().set_written();
  }
  qzOSThreadDelay(oneway_pause_ms() / 1000.0);
  return sent == PendingRequest::Sent::Whole;
}

bool Client::invoke_twoway(PendingRequest& request) {
  // Counted from before the request is seen by other threads: the deadline
  // covers the send as well as the wait for the Reply.
  const Deadline deadline = call_deadline();
  if (!connection_->enlist(request)) {
    close();  // the connection was closed under the client
    request.fail(_Cindral_SystemException::kCommunicationFailure, kNotSent);
    return false;
  }
  PendingRequest::Sent sent = PendingRequest::Sent::Failed;
  {
    SendHold hold(*connection_);
    sent = request.send(*connection_, deadline);
    if (sent == PendingRequest::Sent::Failed) close();  // a message cut short leaves the connection out of step
  }
  if (sent != PendingRequest::Sent::Whole) {
    if (!connection_->withdraw(request)) let_go(request, deadline);
    if (sent == PendingRequest::Sent::Failed) request.fail(_Cindral_SystemException::kCommunicationFailure, kNotSent);
    return false;
  }
  request.body().set_written();
  for (;;) {
    const Turn turn = connection_->await_turn(request, deadline);
    if (turn == Turn::kDone) break;
    if (turn == Turn::kTimedOut) {
      if (connection_->withdraw(request)) {
        request.fail(_Cindral_SystemException::kCommunicationFailure, kMaybe);
        close();
      } else {
        let_go(request, deadline);  // a reader has its Reply in hand, or a close failed it
      }
      break;
    }
    Handed handed;
    const bool in_step = read_message(deadline, request, handed);
    // The reader's own Reply settles its call as the turn ends, unless a
    // close took the call meanwhile (it is signalled then).
    bool settled = false;
    if (handed.own)
      settled = connection_->end_turn_with_own(request);
    else
      connection_->end_turn(handed.other);
    if (!in_step) close();
    if (settled) break;
  }
  if (request.closed_under_it()) {
    request.forward = _Cindral_Object();  // a call the close failed goes nowhere else
    request.fail(_Cindral_SystemException::kCommunicationFailure, kMaybe);
  }
  return request.status == 1;
}

// A reader that claimed the call's Reply, or a close, has taken the call on:
// the call may not go before they signal it, however long the reader's own
// deadline. A reader still in that Reply at the call's deadline is stopped:
// the close makes its read fail at once, and it lets the call go.
void Client::let_go(PendingRequest& request, Deadline deadline) {
  if (connection_->await_completion(request, deadline)) return;
  close();
  connection_->await_completion(request, Deadline::max());  // a read of a closed connection ends at once
}

// The message is read in place in the connection's receive buffer, by the
// thread that holds the read role. A close that settled the reader's call
// meanwhile has shut the connection: nothing is read then.
bool Client::read_message(Deadline deadline, PendingRequest& reader, Handed& handed) {
  if (connection_->closed()) return false;
  if (!pass_foreign_frames(*connection_, deadline, deadline)) return false;
  ConnectionInStream in(connection_.get(), ConnectionInStream::Held{});  // the client holds the connection
  in.set_deadline(deadline);
  GIOP::MessageHeader header;
  if (!read_message_start(in, header)) return false;
  switch (header.message_type) {
    case GIOP::Reply:
    case GIOP::LocateReply:
      return dispatch_reply(in, reader, handed);
    case GIOP::Request:
    case GIOP::CancelRequest:
    case GIOP::LocateRequest:
    case GIOP::CloseConnection:  // the peer stops: nothing more will come
      return false;
    default:  // MessageError and the rest are passed over
      return in.skip_to_end();
  }
}

// The reader's own call stays in the connection's table while its Reply is
// read: only a close can take it meanwhile, and a close touches nothing but
// its completion. Another call's is claimed first, so it is the reader's alone.
bool Client::dispatch_reply(InStream& in, PendingRequest& reader, Handed& handed) {
  uint32_t request_id = 0;
  if (!GIOP::pass_service_contexts(in) || !in.get_ulong(request_id)) return false;
  PendingRequest* request = &reader;
  if (request_id == reader.id()) {
    handed.own = true;
  } else {
    request = connection_->claim(request_id);
    // A Reply nobody waits for is passed over when its end is known.
    if (request == nullptr) return in.skip_to_end();
    handed.other = request;
  }
  const bool whole = request->handle_reply(in);
  return in.end_known() ? in.skip_to_end() : whole;
}

}  // namespace GIOP_Transport
