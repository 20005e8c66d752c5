// The TCP server: a listening socket, the connections it accepted, and a
// loop that accepts them. Each accepted connection is read on a thread of
// its own, so a peer that stops in the middle of a message holds up only
// its own connection. Its transport makes it on first request; nothing in
// the component starts it.
#pragma once
#include "cindral/run_gate.h"
#include "cindral/transport_server.h"
#include "iiop/connection.h"
#include "os/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace IIOP_Transport {

class Info;

class Server : public _Cindral_Transport_RPC_Server {
 public:
  static constexpr uint16_t kDefaultPort = 9500;
  // The loop looks at `stop` at least this often.
  static constexpr uint32_t kWaitMs = 1000;
  // At the stop, the CloseConnection messages go out within this, all together.
  static constexpr uint32_t kCloseConnectionMs = 1000;
  // Accepted connections served at once; one more is closed at once.
  static constexpr size_t kMaxConnections = 15;

  explicit Server(Info& transport);
  // Closes the listening socket and every connection still open.
  ~Server() override;

  int32_t status() const override;
  // Opens the listening socket when none is open, then accepts and serves
  // until `stop`; each connection gets a CloseConnection at the end, and
  // its reader is joined.
  void run() override;
  // Returns once `run` has told its connections and let them go, so the
  // server may be destroyed after it: within a pass of the loop, the
  // CloseConnection bound and the end of the requests being served.
  void stop() override;
  // "host:port": the port is read after the first colon (9500 without
  // one); the socket is bound to the host's address, or to the loopback
  // address when no host is named. false when it cannot listen there.
  bool set_address(const char* text) override;
  // A TCP profile with the keys at the address and port listened on, and a
  // bidirectional profile listing the transport's connections.
  void make_profiles(const _Cindral_String& key_a, const _Cindral_String& key_b,
                     _IOP_ProfileList& profiles) override;

  // The port listened on; 0 before the socket is open.
  uint16_t port() const;

 private:
  // One accepted connection and the thread that reads it.
  struct Accepted {
    ConnectionRef connection;
    TVM_Thread reader;
    std::atomic<bool> ended{false};  // the reader has left; its connection is closed
    const _Cindral_RunGate* gate = nullptr;  // the loop that waits for the reader
  };

  bool open_listener();
  void accept_one();
  // The reader of one connection: serves it until it breaks or is closed.
  static int32_t read_connection(void* accepted);
  // Joins the readers that have left and lets their connections go.
  void reap();
  void drop(Accepted& accepted);

  Info& transport_;
  mutable std::mutex mutex_;  // the address and the listener
  std::string address_;
  qzNetSocket* listener_ = nullptr;  // the listening socket
  IIOP::ListenPoint listen_point_;   // its address and port
  _Cindral_RunGate gate_;
  std::vector<std::unique_ptr<Accepted>> accepted_;  // the running loop's own
};

}  // namespace IIOP_Transport
