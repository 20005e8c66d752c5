// The client end of one GIOP connection. Each Request is written whole under
// the send lock. A two-way call then waits for its Reply: whichever caller
// holds the connection's read role reads for everyone and hands each Reply
// to its call, and a call whose Reply has come returns at once. A call has
// one deadline: the device read time-out from its start. A connection that
// breaks, says CloseConnection, sends something unreadable or stays silent
// past that deadline closes the client and shuts the connection down; every
// pending call fails, and a closed client stays closed: it never connects
// anew.
#pragma once
#include "cindral/transport.h"
#include "giop/connection.h"

#include <atomic>
#include <cstdint>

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

  // Holds a reference on the connection for the client's life. Its
  // messages go out under the connection's send lock.
  explicit Client(Connection* connection);
  ~Client() override;

  bool invoke(_Cindral_Request::Body& request) override;
  // Stops the client for good and shuts its connection down: every call
  // awaiting a reply on it fails with CommunicationFailure.
  void close() override;
  _Cindral_Transport_ListeningPoint* listening_point() override { return connection_.get(); }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

  bool is_open() const;

 private:
  // Whose Reply a read found: the reader's own, or another call's, claimed
  // from the connection and read, to be signalled as the turn ends.
  struct Handed {
    bool own = false;
    PendingRequest* other = nullptr;
  };
  bool invoke_oneway(PendingRequest& request);
  bool invoke_twoway(PendingRequest& request);
  // Waits until whoever took the call on has signalled it; past the
  // deadline, closes the client first.
  void let_go(PendingRequest& request, Connection::Deadline deadline);
  // Reads one incoming message and reads a Reply into its call; false when
  // the connection can no longer be read in step.
  bool read_message(Connection::Deadline deadline, PendingRequest& reader, Handed& handed);
  bool dispatch_reply(InStream& in, PendingRequest& reader, Handed& handed);

  ConnectionRef connection_;  // also keeps the calls awaiting a reply
  std::atomic<bool> open_;    // only ever goes from true to false
};

}  // namespace GIOP_Transport
