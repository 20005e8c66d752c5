#include "giop/dispatch_frame.h"

#include "cindral/arg_list.h"
#include "cindral/exception_base.h"
#include "cindral/system_exception.h"
#include "giop/object_key.h"
#include "giop/transport_stream.h"
#include "iop/sequence_stream.h"
#include "os/thread.h"

#include <new>

namespace {

// An exception Reply's body is assembled first, so that its exact length
// can go in the size field; it starts after the 12-octet header, and its
// alignment counts from there, as in the message itself.
class ReplyBody : public _IOP_SequenceOutStream {
 public:
  ReplyBody() : _IOP_SequenceOutStream(kInitialSize) { position_ = GIOP::kHeaderSize; }

 private:
  static constexpr uint32_t kInitialSize = 256;
};

void discard(CDR::OutStream* out) {
  if (auto* giop = static_cast<GIOP_Transport::OutStream*>(out->cast(GIOP_Transport::OutStream::class_id())))
    giop->discard();
}

}  // namespace

_GIOP_DispatchFrame::_GIOP_DispatchFrame(_Cindral_Transport_ListeningPoint& connection,
                                         const GIOP::RequestHeader& header)
    : connection_(&connection),
      request_id_(header.request_id),
      response_expected_(header.response_expected),
      object_key_(header.object_key),
      operation_(header.operation) {}

// The server request goes before the call info it reads.
_GIOP_DispatchFrame::~_GIOP_DispatchFrame() { request_.reset(); }

void _GIOP_DispatchFrame::release() {
  if (count_.fetch_sub(1) == 1) delete this;
}

_GIOP_DispatchFrame* _GIOP_DispatchFrame::usable(_GIOP_DispatchFrame* made) {
  if (made == nullptr || (made->in_mutex_.created() && made->reply_mutex_.created())) return made;
  made->release();
  return nullptr;
}

bool _GIOP_DispatchFrame::read_target_keys(CDR::InStream& in, std::string_view magic) {
  in_ = &in;
  _Cindral_String key_a;
  _Cindral_String key_b;
  if (!GIOP::read_object_keys(object_key_, magic, key_a, key_b)) return false;
  arguments_open_ = true;
  request_.reset(new (std::nothrow) GIOP_Transport::ServerRequest(*this, key_a, key_b, operation_));
  return true;
}

bool _GIOP_DispatchFrame::read_arguments(_Cindral_ArgList& arguments) {
  bool read = false;
  {
    TVM_MutexLock hold(&in_mutex_);
    if (arguments_open_ && in_ != nullptr) {
      read = arguments.unmarshal_in(*in_);
      arguments_consumed_ = read;
      arguments_open_ = false;
    }
  }
  arguments_read();
  return read;
}

void _GIOP_DispatchFrame::arguments_read() {
  {
    TVM_MutexLock hold(&in_mutex_);
    arguments_open_ = false;
  }
  read_signal_.signal();
}

void _GIOP_DispatchFrame::wait_arguments_read() {
  for (;;) {
    {
      TVM_MutexLock hold(&in_mutex_);
      if (!arguments_open_) return;
    }
    read_signal_.wait(nullptr, TVM_INFINITE);
  }
}

bool _GIOP_DispatchFrame::finish_reply(CDR::OutStream* out, bool written) {
  if (!written) discard(out);
  const bool sent = connection_->finish_out_stream(out) && written;
  // A Reply cut short leaves the peer out of step: the connection goes.
  if (!sent) reply_broken_ = true;
  return sent;
}

bool _GIOP_DispatchFrame::send_reply(_Cindral_ArgList* arguments) {
  if (response_expected_ == 0) return true;
  TVM_MutexLock hold(&reply_mutex_);
  const _Cindral_CallException* pending = _Cindral_CallException::find(&call_info_);
  if (pending != nullptr && pending->exception() != nullptr) return send_exception(pending->exception());
  CDR::OutStream* out = connection_->new_out_stream();
  if (out == nullptr) {
    reply_broken_ = true;
    return false;
  }
  GIOP::ReplyHeader reply;
  reply.request_id = request_id_;
  reply.reply_status = GIOP::NO_EXCEPTION;
  _Cindral_NullArgList none;
  _Cindral_ArgList& values = arguments != nullptr ? *arguments : none;
  const bool written = GIOP::MessageHeader(CINDRAL_HOST_BYTE_ORDER, GIOP::Reply).write(*out) &&
                       out->put_ulong(GIOP::kUnknownSize) && reply.write(*out) && values.marshal_out(*out);
  return finish_reply(out, written);
}

bool _GIOP_DispatchFrame::send_exception(_Cindral_TxType* exception) {
  if (response_expected_ == 0) return true;
  _Cindral_SystemException unknown(_Cindral_SystemException::kUnknown, _Cindral_CompletionStatus::COMPLETED_NO);
  auto* value = exception != nullptr ? cindral_cast<_Cindral_ExceptionBase>(exception) : nullptr;
  if (value == nullptr) value = &unknown;
  GIOP::ReplyHeader reply;
  reply.request_id = request_id_;
  reply.reply_status = value->exception_category() == _Cindral_ExceptionBase::kUser ? GIOP::USER_EXCEPTION
                                                                                    : GIOP::SYSTEM_EXCEPTION;
  _Cindral_String repository_id = value->repository_id();
  ReplyBody body;
  if (!reply.write(body) || !repository_id.marshal(body) || !value->marshal(body)) {
    // An exception that cannot be written goes back as Unknown.
    if (value == &unknown) return false;
    return send_exception(nullptr);
  }
  TVM_MutexLock hold(&reply_mutex_);
  return send_exception_body(body.buffer(), body.length());
}

bool _GIOP_DispatchFrame::send_exception_body(const uint8_t* body, uint32_t length) {
  CDR::OutStream* out = connection_->new_out_stream();
  if (out == nullptr) {
    reply_broken_ = true;
    return false;
  }
  // The body as an octet sequence: its length lands in the size field.
  const bool written = GIOP::MessageHeader(CINDRAL_HOST_BYTE_ORDER, GIOP::Reply).write(*out) &&
                       out->put_ulong(length) && out->put_octets(body, length);
  return finish_reply(out, written);
}

void _GIOP_DispatchFrame::serve(GIOP_Transport::ServerRequest& request) {
  const auto pending = [&] {
    const _Cindral_CallException* found = _Cindral_CallException::find(&call_info_);
    return found != nullptr ? found->exception() : nullptr;
  };
  _Cindral_Servant* target = request.target();
  if (target != nullptr && pending() == nullptr) {
    try {
      target->_dispatch(request);
    } catch (...) {
      // A servant's fault must not end the reading thread: the caller gets Unknown.
      _Cindral_SystemException::record(&call_info_, _Cindral_SystemException::kUnknown);
    }
  }
  if (request.reply_sent()) return;
  if (pending() != nullptr || request.arguments() == nullptr)
    send_exception(pending());
  else
    send_reply(request.arguments());
}

int32_t _GIOP_DispatchFrame::work(void* argument) {
  const _GIOP_DispatchFrameRef frame(static_cast<_GIOP_DispatchFrame*>(argument));
  const _Cindral_RunGate::Serving serving(frame->serving_);
  if (frame->request_ != nullptr) {
    frame->serve(*frame->request_);
    frame->request_.reset();
  } else {
    // The call could not be set up: Unknown, not completed.
    frame->send_exception(nullptr);
    frame->arguments_read();
  }
  return 0;
}

// The reader waits for the worker, and the server's loop for the reader: the
// worker serves the reader's server too.
bool _GIOP_DispatchFrame::dispatch() {
  serving_ = _Cindral_RunGate::serving();
  TVM_Thread worker;
  if (worker.start(work, this) != QZ_OK) work(this);  // no thread to be had: serve it here
  wait_arguments_read();
  worker.join(nullptr);
  if (reply_broken_) return false;
  auto* giop = in_ != nullptr ? static_cast<GIOP_Transport::InStream*>(in_->cast(GIOP_Transport::InStream::class_id()))
                              : nullptr;
  // Arguments left unread in a message of unknown size cannot be passed over.
  if (giop != nullptr && giop->end_known()) return giop->skip_to_end();
  return arguments_consumed_;
}
