// The connection table: one entry per host text and port, shared by every
// TCP profile that names them, holding the client bound to that peer. So
// all references to one device go over one connection.
#pragma once
#include "cindral/transport.h"
#include "iiop/connection.h"
#include "os/mutex.h"

#include <atomic>
#include <cstdint>

namespace IIOP {

class ConnectionEntry {
 public:
  // The entry for the listen point, made when missing; one reference for the
  // caller. Null when none can be made (nor its mutexes): the peer's
  // references are then refused.
  static ConnectionEntry* find_or_make(const ListenPoint& point);

  void retain() { count_.fetch_add(1); }
  // The last release closes and releases the client and leaves the table.
  void release();

  // The client kept for this peer (a reference for the caller), or null.
  _Cindral_ClientRef client() const;
  // Keeps `client` (retained) in place of the one kept before (released).
  void set_client(_Cindral_Transport_RPC_Client* client);
  const ListenPoint& listen_point() const { return point_; }
  // Held while a client is made for the peer, so that threads binding
  // references to one peer at once make one connection between them.
  TVM_Mutex& bind_mutex() { return bind_mutex_; }

 private:
  explicit ConnectionEntry(const ListenPoint& point) : point_(point) {}
  ~ConnectionEntry() = default;

  std::atomic<int32_t> count_{1};
  _Cindral_Transport_RPC_Client* client_ = nullptr;  // counted
  const ListenPoint point_;
  mutable TVM_Mutex mutex_;
  TVM_Mutex bind_mutex_;
};

// Entries in the table (for tests).
int32_t connection_table_size();
// Broker shutdown: the table goes; entries still held leave nothing behind.
void delete_connection_table();

}  // namespace IIOP
