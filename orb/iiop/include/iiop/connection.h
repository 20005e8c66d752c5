// One TCP connection of the broker, shared by every reference to the same
// peer. It owns its socket: `close` shuts it down, and the descriptor is
// closed when the last reference to the connection goes.
#pragma once
#include "giop/connection.h"
#include "cindral/counted.h"
#include "cindral/string.h"
#include "giop/connection_streams.h"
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

class OutStream;

class ListeningPoint : public GIOP_Transport::Connection {
 public:
  // Takes the socket over. For a connection this side opened, the listen
  // point names this side's own address and port.
  ListeningPoint(const IIOP::ListenPoint& point, qzNetSocket* socket);
  ~ListeningPoint() override;

  // Streams on the socket; null once the connection is closed.
  CDR::InStream* new_in_stream() override;
  CDR::OutStream* new_out_stream() override;
  bool finish_out_stream(CDR::OutStream* stream) override;

  const IIOP::ListenPoint& listen_point() const { return point_; }
  uint16_t port() const { return point_.port; }
  // The socket, open until the connection goes (for socket options such as
  // an abortive close's linger).
  qzNetSocket* socket() const { return socket_; }

 protected:
  Raw receive_some(uint8_t* into, uint32_t maximum, Deadline deadline) override;
  void shut_down() override;

 private:
  const IIOP::ListenPoint point_;
  qzNetSocket* socket_;
  GIOP_Transport::KeptOutStream<OutStream> out_;
};

using ConnectionRef = _Cindral_Counted<ListeningPoint>;

// The TCP connection behind a connection of any transport, or null.
ListeningPoint* as_tcp(_Cindral_Transport_ListeningPoint* connection);

}  // namespace IIOP_Transport
