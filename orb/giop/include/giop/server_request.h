// One call on an object of this process, as a transport's server received
// it: it finds the servant by keys A and B and keeps the call counted in
// the servant's record (a CallGuard) until the call is over, so a servant
// whose deactivation is pending is not deleted under it.
#pragma once
#include "cindral/servant_record.h"
#include "cindral/server_request.h"

#include <cstdint>
#include <memory>

class _GIOP_DispatchFrame;

namespace GIOP_Transport {

class ServerRequest : public _Cindral_ServerRequest {
 public:
  // Locates the target; when there is none, InvalidObjRef (completed NO)
  // is recorded in the frame's call info.
  ServerRequest(_GIOP_DispatchFrame& frame, const _Cindral_String& key_a, const _Cindral_String& key_b,
                const _Cindral_String& operation);
  // Lets go of the argument list and tells the reader the arguments are done with.
  ~ServerRequest() override;
  ServerRequest(const ServerRequest&) = delete;
  ServerRequest& operator=(const ServerRequest&) = delete;

  _Cindral_String operation() const override { return operation_; }
  _Cindral_CallInfo* call_info() override;
  bool response_expected() const override;
  // The list is a heap list: the request holds a reference until it goes,
  // and the servant releases its own once it has handed the list over.
  bool read_arguments(_Cindral_ArgList* arguments) override;
  bool send_reply() override;
  bool send_exception(_Cindral_TxType& exception) override;
  void redirect(_Cindral_ServantRecord& record) override;

  // The servant that serves the call, or null.
  _Cindral_Servant* target() const { return target_; }
  _Cindral_ArgList* arguments() const { return arguments_; }
  bool reply_sent() const { return reply_sent_; }
  // What the servant answered when asked for the call.
  int64_t call_value() const { return call_value_; }

 private:
  _GIOP_DispatchFrame& frame_;
  const _Cindral_String operation_;
  _Cindral_ArgList* arguments_ = nullptr;  // counted
  _Cindral_Servant* target_ = nullptr;
  std::unique_ptr<_Cindral_ServantRecord::CallGuard> guard_;
  bool reply_sent_ = false;
  bool arguments_taken_ = false;
  int64_t call_value_ = 0;
};

}  // namespace GIOP_Transport
