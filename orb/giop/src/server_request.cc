/*
 * Presents one incoming call to a servant: the constructor resolves the two keys to a servant
 * record, and the servant then reads its arguments and answers through the dispatch frame.
 * Arguments can be taken once and one answer given, result or exception. Without a target the call
 * info holds InvalidObjRef, which the frame sends back in place of a result.
 */
#include "giop/server_request.h"

#include "cindral/arg_list.h"
#include "cindral/object.h"
#include "cindral/system_exception.h"
#include "cindral/vek_orb.h"
#include "giop/dispatch_frame.h"

#include <new>

namespace GIOP_Transport {

ServerRequest::ServerRequest(_GIOP_DispatchFrame& frame, const _Cindral_String& key_a,
                             const _Cindral_String& key_b, const _Cindral_String& operation)
    : frame_(frame), operation_(operation) {
  const _Cindral_Location location = _VEK_ORB::resolve(key_a, key_b);
  if (location.kind() == _Cindral_Location::kCollocated) {
    guard_.reset(new (std::nothrow) _Cindral_ServantRecord::CallGuard(*location.servant_record()));
    if (guard_ != nullptr && guard_->token() != 0) {
      _Cindral_ServantRecord& record = guard_->record();
      if (!record.pending_deactivation() && record.servant() != nullptr) {
        // This call may come back into redirect and replace guard_, so the target is taken from
        // guard_ afterwards and not from record.
        call_value_ = record.servant()->_begin_call(*this);
        // The servant may have passed the call on to another record.
        if (guard_ != nullptr && guard_->token() != 0 && !guard_->record().pending_deactivation())
          target_ = guard_->record().servant();
      }
    }
  }
  if (target_ == nullptr)
    _Cindral_SystemException::record(call_info(), _Cindral_SystemException::kInvalidObjRef,
                                     _Cindral_CompletionStatus::COMPLETED_NO);
}

// A servant may end without reading its arguments; arguments_read then releases the thread in
// dispatch, which would otherwise wait forever.
ServerRequest::~ServerRequest() {
  if (arguments_ != nullptr) arguments_->release();
  frame_.arguments_read();
}

_Cindral_CallInfo* ServerRequest::call_info() { return frame_.call_info(); }

bool ServerRequest::response_expected() const { return frame_.response_expected(); }

bool ServerRequest::read_arguments(_Cindral_ArgList* arguments) {
  if (arguments == nullptr || arguments_taken_) return false;
  // Set before the read, so a failed read uses up the only try as well: the stream may already
  // stand part way through the arguments.
  arguments_taken_ = true;
  arguments->retain();
  arguments_ = arguments;
  if (frame_.read_arguments(*arguments)) return true;
  _Cindral_SystemException::record(call_info(), _Cindral_SystemException::kMarshaling,
                                   _Cindral_CompletionStatus::COMPLETED_NO);
  return false;
}

bool ServerRequest::send_reply() {
  if (reply_sent_) return false;
  // Set before sending: after a failed send, serve must not start a second answer behind one that
  // may be half written.
  reply_sent_ = true;
  return frame_.send_reply(arguments_);
}

bool ServerRequest::send_exception(_Cindral_TxType& exception) {
  if (reply_sent_) return false;
  reply_sent_ = true;
  return frame_.send_exception(&exception);
}

void ServerRequest::redirect(_Cindral_ServantRecord& record) {
  // Without a guard of its own the call has no target.
  guard_.reset(new (std::nothrow) _Cindral_ServantRecord::CallGuard(record));
}

}  // namespace GIOP_Transport
