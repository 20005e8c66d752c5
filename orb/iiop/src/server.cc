#include "iiop/server.h"

#include "giop/server_messages.h"
#include "iiop/address.h"
#include "iiop/dispatch_frame.h"
#include "iiop/profile.h"
#include "iiop/transport.h"
#include "iop/sequence_stream.h"
#include "os/event_set.h"
#include "os/thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>

namespace IIOP_Transport {

namespace {

constexpr int32_t kBacklog = 5;
constexpr uint32_t kProfileBodySize = 256;

// The address and port an address text names: the port after the first
// colon (at most ten characters of it), the host before it. Without a host
// the server listens on loopback only: it serves this machine unless told
// otherwise.
bool parse_address(const std::string& text, uint32_t& address, uint16_t& port) {
  address = htonl(INADDR_LOOPBACK);
  port = Server::kDefaultPort;
  const size_t colon = text.find(':');
  const std::string host = text.substr(0, colon);
  if (!host.empty() && IIOP::resolve_host(host.c_str(), address) != IIOP::HostLookup::Found) return false;
  if (colon == std::string::npos) return true;
  unsigned value = 0;
  if (std::sscanf(text.substr(colon + 1, 10).c_str(), "%u", &value) != 1) return true;
  if (value > 0xFFFF) return false;  // a port that does not fit is not wrapped round
  port = uint16_t(value);
  return true;
}

IIOP::ListenPoint point_of(const qzNetAddress& address) {
  return IIOP::ListenPoint{_Cindral_String(qzNetAddrToString(address.address).c_str()), ntohs(address.port)};
}

// Listen points in a bidirectional profile's body: a count, then host and port of each.
_IOP_Profile bidirectional_profile(const std::vector<IIOP::ListenPoint>& points) {
  _IOP_EncapsOutStream body(kProfileBodySize);
  bool written = body.put_ulong(uint32_t(points.size()));
  for (const IIOP::ListenPoint& point : points) {
    _Cindral_String host = point.host;
    written = written && host.marshal(body) && body.put_ushort(point.port);
  }
  if (!written) return {};
  return _IOP_Profile::adopt(_BiDiIIOP_Profile::from_body(body.octets()));
}

// Waits up to one pass of a loop for the socket to be readable; a failing
// wait pauses a tenth of that instead, so that no loop spins on it.
bool wait_readable(qzNetEventSet* ready, qzNetSocket* socket) {
  qzNetEventSetClear(ready);
  qzNetEventSetAdd(ready, socket, QZ_EVENT_READ);
  const qzNetTimeout wait{Server::kWaitMs / 1000, (Server::kWaitMs % 1000) * 1000};
  const qzStatus waited = qzNetEventSetWait(ready, &wait);
  if (waited == QZ_OK) return qzNetEventSetPoll(ready, socket, QZ_EVENT_READ) == 1;
  if (waited != QZ_WAIT_TIMEOUT) qzOSThreadDelay(Server::kWaitMs / 1000.0 / 10);
  return false;
}

}  // namespace

Server::Server(Info& transport) : transport_(transport) {}

Server::~Server() {
  stop();
  while (!accepted_.empty()) drop(*accepted_.back());
  std::lock_guard<std::mutex> hold(mutex_);
  if (listener_ != nullptr) qzNetClose(&listener_);
}

int32_t Server::status() const { return gate_.running() ? kRunning : kStopped; }

// A pass of the loop is one wait; its end is bounded by the goodbye's bound
// and then by the readers, whose transfers the closes end at once.
void Server::stop() { gate_.stop(); }

uint16_t Server::port() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return listener_ != nullptr ? listen_point_.port : 0;
}

bool Server::set_address(const char* text) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    address_ = text != nullptr ? text : "";
  }
  return open_listener();
}

bool Server::open_listener() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (listener_ != nullptr) return true;
  uint32_t address = 0;
  uint16_t port = 0;
  if (!parse_address(address_, address, port)) return false;
  qzNetSocket* socket = nullptr;
  if (qzNetOpen(&socket, QZ_AF_INET, QZ_SOCK_STREAM, QZ_IPPROTO_TCP) != QZ_OK) return false;
  const qzNetAddress wanted{sizeof(qzNetAddress), QZ_AF_INET, htons(port), address};
  qzNetAddress bound{};
  uint32_t length = sizeof bound;
  if (qzNetBind(socket, &wanted, sizeof wanted) != QZ_OK || qzNetListen(socket, kBacklog) != QZ_OK ||
      qzNetGetSockName(socket, &bound, &length) != QZ_OK) {
    qzNetClose(&socket);
    return false;
  }
  // Bound to every address: the profiles name this host's own.
  if (bound.address == htonl(INADDR_ANY)) bound.address = IIOP::local_host_address();
  listen_point_ = point_of(bound);
  listener_ = socket;
  return true;
}

void Server::make_profiles(const _Cindral_String& key_a, const _Cindral_String& key_b,
                           _IOP_ProfileList& profiles) {
  IIOP::ListenPoint point;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (listener_ == nullptr) return;
    point = listen_point_;
  }
  const _IOP_Profile tcp = _IOP_Profile::adopt(_IIOP_Profile::with_keys(point, key_a, key_b));
  if (!tcp.is_null()) profiles.push_back(tcp);
  std::vector<IIOP::ListenPoint> points;
  if (!transport_.listen_points(points)) return;
  const _IOP_Profile bidirectional = bidirectional_profile(points);
  if (!bidirectional.is_null()) profiles.push_back(bidirectional);
}

void Server::accept_one() {
  qzNetSocket* listener = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    listener = listener_;
  }
  qzNetSocket* socket = nullptr;
  if (listener == nullptr || qzNetAccept(listener, &socket, nullptr, nullptr) != QZ_OK) return;
  qzNetAddress peer{};
  uint32_t length = sizeof peer;
  ConnectionRef connection;
  if (accepted_.size() < kMaxConnections && qzNetGetPeerName(socket, &peer, &length) == QZ_OK)
    connection = ConnectionRef(new (std::nothrow) ListeningPoint(point_of(peer), socket));
  if (connection.is_null()) {
    qzNetClose(&socket);  // refused: the peer sees its connection end
    return;
  }
  // Accepted connections record the peer's address, and join the transport's
  // list. One that cannot be served goes with its last reference, here: the
  // peer sees its connection end.
  std::unique_ptr<Accepted> accepted(new (std::nothrow) Accepted);
  if (accepted == nullptr || !transport_.keep(connection.get())) return;
  accepted->connection = connection;
  accepted->gate = &gate_;
  bool kept = true;
  try {
    accepted_.push_back(std::move(accepted));
  } catch (const std::bad_alloc&) {
    kept = false;
  }
  if (kept && accepted_.back()->reader.start(read_connection, accepted_.back().get()) != QZ_OK) {
    accepted_.pop_back();
    kept = false;
  }
  if (!kept) transport_.forget(connection.get());
}

int32_t Server::read_connection(void* argument) {
  auto& accepted = *static_cast<Accepted*>(argument);
  const _Cindral_RunGate::Serving serving(accepted.gate);
  ListeningPoint& connection = *accepted.connection;
  qzNetEventSet* ready = nullptr;
  if (qzNetEventSetCreate(&ready) == QZ_OK) {
    // Until the connection breaks, or the loop closes it when the server
    // stops (after its CloseConnection).
    while (!wait_readable(ready, connection.socket()) ||
           GIOP_Transport::serve_received(connection, _IIOP_DispatchFrame::make)) {
    }
    qzNetEventSetDestroy(&ready);
  }
  connection.close();
  accepted.ended = true;
  return 0;
}

void Server::reap() {
  for (size_t at = accepted_.size(); at-- > 0;)
    if (accepted_[at]->ended) drop(*accepted_[at]);
}

void Server::drop(Accepted& accepted) {
  accepted.reader.join(nullptr);
  const ConnectionRef connection = accepted.connection;
  std::erase_if(accepted_, [&](const std::unique_ptr<Accepted>& each) { return each.get() == &accepted; });
  transport_.forget(connection.get());
  connection->close();
}

void Server::run() {
  if (!gate_.enter()) return;  // stopped before it started
  qzNetEventSet* ready = nullptr;
  if (!open_listener() || qzNetEventSetCreate(&ready) != QZ_OK) {
    gate_.leave();
    return;
  }
  qzNetSocket* listener = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    listener = listener_;
  }
  while (gate_.running()) {
    reap();
    if (wait_readable(ready, listener)) accept_one();
  }
  qzNetEventSetDestroy(&ready);
  // Each peer is told the server stops, all within one bound: a connection
  // whose send lock a reply holds past it (its peer stopped reading) is
  // not told. Closing then ends every transfer that waits on a peer, so
  // every reader leaves.
  const auto told_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseConnectionMs);
  for (const std::unique_ptr<Accepted>& each : accepted_) {
    GIOP_Transport::send_close_connection(*each->connection, told_by);
    each->connection->close();
  }
  while (!accepted_.empty()) drop(*accepted_.back());
  gate_.leave();
}

}  // namespace IIOP_Transport
