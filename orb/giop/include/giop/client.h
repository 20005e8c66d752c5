// The client end of one GIOP connection. Each Request is written whole under
// the send lock. A two-way call then reads the connection on its own thread
// until its own Reply has arrived: a Reply for another pending call is
// handed to that call, one reader at a time. A connection that breaks, says
// CloseConnection, sends something unreadable or stays silent past the read
// time-out closes the client, and every pending call fails with
// CommunicationFailure; a closed client stays closed.
#pragma once
#include "cindral/transport.h"
#include "os/mutex.h"

#include <cstdint>
#include <list>

namespace GIOP_Transport {

class InStream;
class PendingRequest;

// The pause a one-way request keeps the send lock for after its message:
// one second, unless tests shorten it.
constexpr uint32_t kDefaultOnewayPauseMs = 1000;
uint32_t oneway_pause_ms();
void set_oneway_pause_ms(uint32_t milliseconds);

// A call that is forwarded more often than this fails.
constexpr int32_t kMaxForwards = 4;

// The id the next request gets; ids come from one counter per process.
uint32_t peek_next_request_id();

class Client : public _Cindral_Transport_RPC_Client {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<Client>(); }

  // Retains the connection for the client's life.
  explicit Client(_Cindral_Transport_ListeningPoint* connection);
  ~Client() override;

  bool invoke(_Cindral_Request::Body& request) override;
  // Stops the client: every pending call fails with CommunicationFailure.
  void close() override;
  _Cindral_Transport_ListeningPoint* listening_point() override { return connection_; }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

  bool is_open() const;

 private:
  bool invoke_oneway(PendingRequest& request);
  bool invoke_twoway(PendingRequest& request);
  bool add_pending(PendingRequest* request);
  void remove_pending(PendingRequest* request);
  // Reads one incoming message and hands it on; false when the connection
  // can no longer be read in step.
  bool read_message();
  bool dispatch_reply(InStream& in);
  void complete(PendingRequest& request);

  _Cindral_Transport_ListeningPoint* connection_;
  TVM_Mutex send_mutex_;     // one message at a time, and the one-way pause
  TVM_Mutex read_mutex_;     // one reader of the connection at a time
  mutable TVM_Mutex pending_mutex_;  // the open flag, the table, completions
  bool open_ = true;
  std::list<PendingRequest*> pending_;  // newest first
};

}  // namespace GIOP_Transport
