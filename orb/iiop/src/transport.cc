#include "iiop/transport.h"

#include "cindral/call_info.h"
#include "cindral/object_record.h"
#include "cindral/system_exception.h"
#include "giop/client.h"
#include "iiop/address.h"
#include "iiop/bootstrap.h"
#include "iiop/connection_table.h"
#include "iiop/profile.h"
#include "iiop/server.h"
#include "os/timeouts.h"
#include "platform/debug_output.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace IIOP_Transport {

namespace {

_IIOP_Profile* as_iiop(const _IOP_Profile& profile) {
  return profile.is_null() ? nullptr : static_cast<_IIOP_Profile*>(profile->cast(_IIOP_Profile::class_id()));
}

// Whether a bootstrap of this process reached the profile's host; others
// are refused, with a line on the debugger output.
bool reachable(const _IIOP_Profile& profile, _Cindral_CallInfo* call_info) {
  const IIOP::ListenPoint& point = profile.listen_point();
  uint32_t address = 0;
  if (IIOP::resolve_host(point.host.c_str(), address) == IIOP::HostLookup::Found &&
      IIOP::reached_by_bootstrap(address))
    return true;
  // Binding is tried again when rebinding is allowed: one line per call.
  const _Cindral_CallException* pending = _Cindral_CallException::find(call_info);
  const _Cindral_SystemException* earlier =
      pending != nullptr ? _Cindral_SystemException::_narrow(pending->exception()) : nullptr;
  if (earlier != nullptr && earlier->kind() == _Cindral_SystemException::kInvalidObjRef) return false;
  char line[160];
  std::snprintf(line, sizeof line, "IIOP: refused a reference to %s:%u, a host no bootstrap reached\n",
                point.host.is_null() ? "" : point.host.c_str(), unsigned(point.port));
  OutputDebugStringA(line);
  _Cindral_SystemException::record(call_info, _Cindral_SystemException::kInvalidObjRef,
                                    _Cindral_CompletionStatus::COMPLETED_NO);
  return false;
}

}  // namespace

Info::Info() = default;

Info::~Info() {
  server_.reset();
  std::vector<ConnectionRef> all;  // let go of after the mutex
  {
    std::lock_guard<std::mutex> hold(mutex_);
    all.swap(connections_);
  }
}

// Made each time: the transport is unregistered at unload, when statics may be gone.
_Cindral_String Info::name() const { return _Cindral_String("IIOP1.0"); }

bool Info::keep(ListeningPoint* connection) {
  ConnectionRef kept(connection);
  std::lock_guard<std::mutex> hold(mutex_);
  try {
    connections_.push_back(std::move(kept));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

_Cindral_Transport_RPC_Server* Info::server() {
  std::lock_guard<std::mutex> hold(server_mutex_);
  if (server_ == nullptr) server_.reset(new (std::nothrow) Server(*this));
  return server_.get();
}

template <class Match>
ConnectionRef Info::take_out(Match match) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto at = std::find_if(connections_.begin(), connections_.end(), match);
  if (at == connections_.end()) return {};
  ConnectionRef found = std::move(*at);
  connections_.erase(at);
  return found;
}

void Info::forget(const _Cindral_Transport_ListeningPoint* connection) {
  take_out([&](const ConnectionRef& listed) { return listed.get() == connection; });
}

ConnectionRef Info::find(const IIOP::ListenPoint& point) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const ConnectionRef& connection : connections_)
    if (connection->listen_point() == point) return connection;
  return {};
}

bool Info::listen_points(std::vector<IIOP::ListenPoint>& points) const {
  std::lock_guard<std::mutex> hold(mutex_);
  try {
    points.reserve(connections_.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const ConnectionRef& connection : connections_) points.push_back(connection->listen_point());
  return true;
}

// Room for what is let go is had first: a sweep that cannot have it leaves
// the list as it is, for the next sweep.
void Info::sweep() {
  std::vector<ConnectionRef> unused;  // let go of after the mutex
  std::lock_guard<std::mutex> hold(mutex_);
  const auto idle = [](const ConnectionRef& connection) {
    return connection->references() <= 1 || connection->closed();
  };
  try {
    unused.reserve(size_t(std::count_if(connections_.begin(), connections_.end(), idle)));
  } catch (const std::bad_alloc&) {
    return;
  }
  // A client let go meanwhile leaves one more idle: it waits for the next sweep.
  for (auto at = connections_.begin(); at != connections_.end() && unused.size() < unused.capacity();) {
    if (!idle(*at)) {
      ++at;
      continue;
    }
    unused.push_back(std::move(*at));
    at = connections_.erase(at);
  }
}

size_t Info::connection_count() {
  sweep();
  std::lock_guard<std::mutex> hold(mutex_);
  return connections_.size();
}

_IOP_Profile Info::bind(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info) {
  if (record == nullptr) return {};
  _IOP_Profile chosen;
  for (_IOP_ProfileIter at = record->profile_iter(_IIOP_Profile::kTag);; at.next()) {
    _IOP_Profile profile;
    if (!at.current(&profile)) break;
    _IIOP_Profile* iiop = as_iiop(profile);
    if (iiop == nullptr) continue;
    // A closed client is kept too: its calls fail, and none connects anew.
    if (!iiop->client().is_null()) return profile;
    chosen = profile;
  }
  _IIOP_Profile* iiop = as_iiop(chosen);
  if (iiop == nullptr) return {};
  TVM_MutexLock binding(&iiop->entry().bind_mutex());
  if (!iiop->client().is_null()) return chosen;  // bound by another thread meanwhile

  for (_IOP_ProfileIter at = record->profile_iter(_BiDiIIOP_Profile::kTag);; at.next()) {
    _IOP_Profile profile;
    if (!at.current(&profile)) break;
    auto* bidi = static_cast<_BiDiIIOP_Profile*>(profile->cast(_BiDiIIOP_Profile::class_id()));
    if (bidi == nullptr) continue;
    for (const IIOP::ListenPoint& point : bidi->listen_points()) {
      const ConnectionRef connection = find(point);
      if (connection.is_null()) continue;
      GIOP_Transport::Client* client = new (std::nothrow) GIOP_Transport::Client(connection.get());
      if (client == nullptr) return {};
      iiop->entry().set_client(_Cindral_ClientRef::adopt(client));
      return chosen;
    }
  }

  if (!reachable(*iiop, call_info)) return {};
  GIOP_Transport::Client* client = connect(iiop->listen_point().host, iiop->listen_point().port);
  if (client == nullptr) return {};
  iiop->entry().set_client(_Cindral_ClientRef::adopt(client));
  return chosen;
}

GIOP_Transport::Client* Info::connect(const _Cindral_String& host, uint16_t port) {
  sweep();
  uint32_t address = 0;
  if (IIOP::resolve_host(host.c_str(), address) != IIOP::HostLookup::Found) return nullptr;
  if (const ConnectionRef listed = find(IIOP::ListenPoint{host, port}); !listed.is_null())
    return new (std::nothrow) GIOP_Transport::Client(listed.get());
  qzNetSocket* socket = nullptr;
  if (qzNetOpen(&socket, QZ_AF_INET, QZ_SOCK_STREAM, QZ_IPPROTO_TCP) != QZ_OK) return nullptr;
  const qzNetAddress peer{sizeof(qzNetAddress), QZ_AF_INET, htons(port), address};
  qzNetAddress local{};
  uint32_t length = sizeof local;
  // No broker lock is held here; the connect is bounded all the same.
  if (qzNetConnectWithin(socket, &peer, sizeof peer, qzTimeoutMs(qzTimeout::Connect)) != QZ_OK ||
      qzNetGetSockName(socket, &local, &length) != QZ_OK) {
    qzNetClose(&socket);
    return nullptr;
  }
  // The connection records this side's own address and port.
  const std::string text = qzNetAddrToString(local.address);
  const IIOP::ListenPoint own{_Cindral_String(text.c_str()), ntohs(local.port)};
  ListeningPoint* connection = new (std::nothrow) ListeningPoint(own, socket);
  if (connection == nullptr) {
    qzNetClose(&socket);
    return nullptr;
  }
  // The client takes the first reference, so the connection is never idle in the list.
  GIOP_Transport::Client* client = new (std::nothrow) GIOP_Transport::Client(connection);
  if (client == nullptr) {
    delete connection;
    return nullptr;
  }
  // A connection the transport cannot list is not used: the client's
  // release closes it.
  if (!keep(connection)) {
    client->release();
    return nullptr;
  }
  return client;
}

GIOP_Transport::Client* Info::connect_text(const char* text) {
  if (text == nullptr) return nullptr;
  const char* semicolon = std::strchr(text, ';');
  if (semicolon == nullptr) return nullptr;
  unsigned port = 0;
  // At most ten characters of the port are read.
  if (std::sscanf(semicolon + 1, "%10u", &port) != 1 || port > 0xFFFF) return nullptr;
  const std::string host(text, semicolon);
  return connect(_Cindral_String(host.c_str()), uint16_t(port));
}

bool Info::remove_listening_point(const _Cindral_String& host, uint16_t port) {
  const IIOP::ListenPoint point{host, port};
  return !take_out([&](const ConnectionRef& listed) { return listed->listen_point() == point; }).is_null();
}

}  // namespace IIOP_Transport

namespace IIOP {

bool remove_listening_point(const _Cindral_String& host, uint16_t port) {
  IIOP_Transport::Info* info = IIOP_Transport::transport();
  return info != nullptr && info->remove_listening_point(host, port);
}

}  // namespace IIOP
