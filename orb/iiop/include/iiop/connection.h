// One TCP connection of the broker, shared by every reference to the same
// peer. It owns its socket: the socket is closed once, by `close` or when
// the connection goes away, whichever comes first.
#pragma once
#include "cindral/string.h"
#include "cindral/transport.h"
#include "os/mutex.h"
#include "os/net.h"

#include <cstdint>

namespace IIOP {

struct ListenPoint {
  _Cindral_String host;  // dotted IPv4 text
  uint16_t port = 0;

  friend bool operator==(const ListenPoint& a, const ListenPoint& b) {
    return a.port == b.port && a.host == b.host;
  }
};

}  // namespace IIOP

namespace IIOP_Transport {

class ListeningPoint : public _Cindral_Transport_ListeningPoint {
 public:
  // Takes the socket over. For a connection this side opened, the listen
  // point names this side's own address and port.
  ListeningPoint(const IIOP::ListenPoint& point, qzNetSocket* socket);
  ~ListeningPoint() override;

  // Streams on the socket; null once the connection is closed.
  CDR::InStream* new_in_stream() override;
  CDR::OutStream* new_out_stream() override;

  const IIOP::ListenPoint& listen_point() const { return point_; }
  uint16_t port() const { return point_.port; }
  // The socket, or null once closed.
  qzNetSocket* socket() const;
  // Closes the socket now; later streams fail. Not while a message is being
  // read or written on the connection.
  void close();
  bool closed() const;

 private:
  const IIOP::ListenPoint point_;
  mutable TVM_Mutex mutex_;
  qzNetSocket* socket_;
};

// The TCP connection behind a connection of any transport, or null.
ListeningPoint* as_tcp(_Cindral_Transport_ListeningPoint* connection);

}  // namespace IIOP_Transport
