#include "pending_request.h"

#include "cindral/arg_list.h"
#include "cindral/call_info.h"
#include "cindral/system_exception.h"
#include "cindral/transport.h"
#include "giop/message.h"
#include "giop/profile.h"
#include "giop/transport_stream.h"
#include "iop/ior.h"

#include <atomic>
#include <new>

namespace GIOP_Transport {

namespace {

// One counter per process, shared by every connection; it starts at 0.
std::atomic<uint32_t> next_request_id{0};

constexpr uint32_t kMaybe = _Cindral_CompletionStatus::COMPLETED_MAYBE;

}  // namespace

uint32_t peek_next_request_id() { return next_request_id.load(); }

PendingRequest::PendingRequest(_Cindral_Request::Body& body)
    : body_(body), id_(next_request_id.fetch_add(1)), oneway_(_Cindral_CallDuration::is_oneway(body.call_info()) != 0) {}

void PendingRequest::fail(int32_t kind, uint32_t completed) {
  _Cindral_SystemException::record(body_.call_info(), kind, completed);
  status = 0;
}

PendingRequest::Sent PendingRequest::send(_Cindral_Transport_ListeningPoint& connection,
                                          _Cindral_Transport_ListeningPoint::Deadline deadline) {
  _GIOP_Profile* profile = giop_profile_of(body_.target().record());
  if (profile == nullptr) {
    fail(_Cindral_SystemException::kInvalidObjRef, _Cindral_CompletionStatus::COMPLETED_NO);
    return Sent::NoProfile;
  }
  // The header borrows the key and the operation: the profile and the body
  // outlive the send.
  const GIOP::RequestFields header{id_, oneway() ? 0 : 1, profile->object_key(), body_.operation()};

  CDR::OutStream* out = connection.new_out_stream();
  if (out == nullptr) return Sent::Failed;
  set_deadline(*out, deadline);
  const bool written = GIOP::MessageHeader(CINDRAL_HOST_BYTE_ORDER, GIOP::Request).write(*out) &&
                       out->put_ulong(GIOP::kUnknownSize) && GIOP::write_request_header(*out, header) &&
                       (body_.arguments() == nullptr || body_.arguments()->marshal_in(*out));
  if (!written) {
    if (auto* giop = static_cast<GIOP_Transport::OutStream*>(out->cast(OutStream::class_id()))) giop->discard();
  }
  const bool finished = connection.finish_out_stream(out);
  return written && finished ? Sent::Whole : Sent::Failed;
}

bool PendingRequest::unreadable() {
  fail(_Cindral_SystemException::kMarshaling, kMaybe);
  return false;
}

// The repository id, then the exception's members, adopted as the call's
// pending exception. An id without a type records Unknown, an unreadable
// one Marshaling; either way the body was not read to its end.
bool PendingRequest::read_exception(InStream& in, uint32_t reply_status) {
  status = 0;
  _Cindral_String repository_id;
  if (!repository_id.unmarshal(in)) return unreadable();
  _Cindral_CallException* pending = _Cindral_CallException::find_or_create(body_.call_info());
  _Cindral_TxType* value =
      pending != nullptr ? pending->create_exception(repository_id, reply_status) : nullptr;
  if (value == nullptr) {
    fail(_Cindral_SystemException::kUnknown, kMaybe);
    return false;
  }
  if (!value->unmarshal(in)) {
    _Cindral_TxType::destroy(value);
    return unreadable();
  }
  pending->set_exception(value, CINDRAL_ADOPT);
  return true;
}

bool PendingRequest::handle_reply(InStream& in) {
  uint32_t reply_status = 0;
  if (!in.get_ulong(reply_status)) return unreadable();
  switch (reply_status) {
    case GIOP::NO_EXCEPTION: {
      _Cindral_ArgList* arguments = body_.arguments();
      bool read = true;
      try {
        read = arguments == nullptr || arguments->unmarshal_out(in);
      } catch (const std::bad_alloc&) {
        // Out of memory part way through the results is a reply not read to
        // its end, never an exception out of the call.
        read = false;
      }
      if (!read) return unreadable();
      if (_Cindral_CallException* pending = _Cindral_CallException::find(body_.call_info())) pending->clear();
      status = 1;
      return true;
    }
    case GIOP::USER_EXCEPTION:
    case GIOP::SYSTEM_EXCEPTION:
      return read_exception(in, reply_status);
    case GIOP::LOCATION_FORWARD: {
      _Cindral_ObjectRecord* record = nullptr;
      if (!read_ior(in, &record) || record == nullptr) {
        if (in.peer_failed()) return unreadable();
        fail(_Cindral_SystemException::kUnknown, kMaybe);
        return false;
      }
      forward = _Cindral_Object(record);
      record->release();  // the reference holds its own
      return true;
    }
    default:
      fail(_Cindral_SystemException::kMarshaling, kMaybe);
      return false;
  }
}

}  // namespace GIOP_Transport
