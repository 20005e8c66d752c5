// The TCP transport, "IIOP1.0": it binds the TCP profiles of a reference to
// a GIOP client on a TCP connection, and keeps the connections it opened.
// A profile is bound only when its host is one a bootstrap of this process
// reached, so a reference from a device can lead only to a device we asked.
#pragma once
#include "cindral/transport.h"
#include "iiop/connection.h"

#include <memory>
#include <mutex>
#include <vector>

namespace GIOP_Transport {
class Client;
}

namespace IIOP_Transport {

class Server;

class Info : public _Cindral_Transport_Info {
 public:
  Info();
  // Lets go of every connection.
  ~Info() override;

  _IOP_Profile bind(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info) override;
  _Cindral_String name() const override;
  // The TCP server, made on first request.
  _Cindral_Transport_RPC_Server* server() override;

  // A new client (one reference for the caller) on a connection to the
  // host and port, or null.
  GIOP_Transport::Client* connect(const _Cindral_String& host, uint16_t port);
  // The same from "host;port".
  GIOP_Transport::Client* connect_text(const char* text);

  // Lets go of the first connection whose listen point is (host, port).
  bool remove_listening_point(const _Cindral_String& host, uint16_t port);
  // Connections in the list that are open and in use.
  size_t connection_count();

  // The connection list holds one reference on each; false, and not kept,
  // when no memory can be had.
  bool keep(ListeningPoint* connection);
  // Lets go of exactly this connection, when the list holds it (a
  // connection that was closed leaves the list at once).
  void forget(const _Cindral_Transport_ListeningPoint* connection);
  // The listen point of every connection in the list; false when no memory
  // could be had for them.
  bool listen_points(std::vector<IIOP::ListenPoint>& points) const;

 private:
  // Lets go of the connections that are closed or that no client uses any
  // more: each socket closes with its last reference.
  void sweep();
  // Takes the first connection that `match` picks out of the list; its
  // reference goes with the handle, after the list's mutex.
  template <class Match>
  ConnectionRef take_out(Match match);
  // A listed connection to the listen point, or null.
  ConnectionRef find(const IIOP::ListenPoint& point) const;

  mutable std::mutex mutex_;
  std::vector<ConnectionRef> connections_;
  std::mutex server_mutex_;
  std::unique_ptr<Server> server_;
};

// The registered transport, or null outside start-up and shutdown.
Info* transport();

}  // namespace IIOP_Transport

namespace IIOP {

// Removes the connection this side opened from (host, port), its own
// address and port as the connection records them (the device client does
// so when it disconnects).
bool remove_listening_point(const _Cindral_String& host, uint16_t port);

}  // namespace IIOP
