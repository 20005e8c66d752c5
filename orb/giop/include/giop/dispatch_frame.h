// One incoming Request on its way to a servant. The reading thread makes
// the frame, reads the target from the object key and starts a worker on
// it; the worker serves the call and sends the Reply, while the reader
// waits for the arguments to be read and for the worker to end. So a
// connection's Requests are served one at a time, in order.
#pragma once
#include "cindral/call_info.h"
#include "cindral/counted.h"
#include "cindral/run_gate.h"
#include "cindral/transport.h"
#include "giop/message.h"
#include "giop/server_request.h"
#include "os/condvar.h"
#include "os/mutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

class _GIOP_DispatchFrame {
 public:
  virtual ~_GIOP_DispatchFrame();
  _GIOP_DispatchFrame(const _GIOP_DispatchFrame&) = delete;
  _GIOP_DispatchFrame& operator=(const _GIOP_DispatchFrame&) = delete;

  void retain() { count_.fetch_add(1); }
  // The last release deletes the frame.
  void release();

  // Keeps the stream for the arguments, reads keys A and B from the object
  // key and makes the server request; false for a raw key or one of
  // another transport.
  virtual bool read_target(CDR::InStream& in) = 0;

  // Reads the in and inout arguments from the Request, once.
  bool read_arguments(_Cindral_ArgList& arguments);
  // The result, out and inout values, or the recorded exception when there
  // is one. Nothing for a one-way call.
  bool send_reply(_Cindral_ArgList* arguments);
  // The exception as the Reply (status 1 for a user exception, 2 for a
  // system exception); null sends Unknown. Nothing for a one-way call.
  bool send_exception(_Cindral_TxType* exception);
  // The arguments are read (or will never be): the reader may go on.
  void arguments_read();

  // The reader's part: runs the worker on the frame and waits for it.
  // Whether the next message of the connection can be read in step.
  bool dispatch();

  uint32_t request_id() const { return request_id_; }
  bool response_expected() const { return response_expected_ != 0; }
  _Cindral_CallInfo* call_info() { return &call_info_; }

 protected:
  // One reference, the reader's; the frame holds the connection.
  _GIOP_DispatchFrame(_Cindral_Transport_ListeningPoint& connection, const GIOP::RequestHeader& header);
  // A frame just made, or null when it is null or one of its mutexes could
  // not be made (the frame is then released).
  static _GIOP_DispatchFrame* usable(_GIOP_DispatchFrame* made);
  // read_target of a transport whose keys form carries `magic`.
  bool read_target_keys(CDR::InStream& in, std::string_view magic);

 private:
  static int32_t work(void* frame);
  void serve(GIOP_Transport::ServerRequest& request);
  void wait_arguments_read();
  // The body goes out with its exact length in the size field.
  bool send_exception_body(const uint8_t* body, uint32_t length);
  bool finish_reply(CDR::OutStream* out, bool written);

  const _Cindral_ConnectionRef connection_;
  // What the frame keeps of the Request header.
  const uint32_t request_id_;
  const int32_t response_expected_;
  const _IOP_OctetSeq object_key_;
  const _Cindral_String operation_;
  std::unique_ptr<GIOP_Transport::ServerRequest> request_;
  _Cindral_CallInfo call_info_;
  CDR::InStream* in_ = nullptr;  // the Request's, until the reader takes it back
  bool arguments_open_ = false;  // the arguments are still to be read
  TVM_Mutex in_mutex_;
  TVM_CondVar read_signal_;
  bool arguments_consumed_ = false;  // read whole from the Request
  bool reply_broken_ = false;        // a Reply went out cut short
  // The server whose loop waits for the worker: the reader's (see dispatch).
  const _Cindral_RunGate* serving_ = nullptr;
  std::atomic<int32_t> count_{1};
  TVM_Mutex reply_mutex_;
};

using _GIOP_DispatchFrameRef = _Cindral_Counted<_GIOP_DispatchFrame>;
