// The transport framework. Each transport publishes one _Cindral_Transport_Info
// in a process-wide registry; binding an object reference asks the registered
// transports, newest first, which can reach one of its profiles. The one that
// can keeps a _Cindral_Transport_RPC_Client in that profile; the client
// carries requests over its connection, a _Cindral_Transport_ListeningPoint,
// which owns the peer endpoint, the send lock and the message streams.
#pragma once
#include "cdr/cdr_stream.h"
#include "cindral/connection.h"
#include "cindral/request.h"
#include "cindral/string.h"
#include "iop/profile.h"
#include "os/mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>

class _Cindral_CallInfo;
class _Cindral_ObjectRecord;
class _Cindral_Transport_RPC_Server;

// Carries requests over one connection. Starts with one reference.
class _Cindral_Transport_RPC_Client {
 public:
  virtual ~_Cindral_Transport_RPC_Client() = default;
  _Cindral_Transport_RPC_Client(const _Cindral_Transport_RPC_Client&) = delete;
  _Cindral_Transport_RPC_Client& operator=(const _Cindral_Transport_RPC_Client&) = delete;

  // Carries one request and its reply; false with the failure in the
  // request's call info. A client records a system exception with
  // completion NO only when the request never went out whole (so invoking
  // it again cannot run the operation twice), and marks the request written
  // once it did (_Cindral_Request::Body::set_written).
  virtual bool invoke(_Cindral_Request::Body& request) = 0;
  virtual void* cast(_Cindral_ClassId) { return nullptr; }
  virtual void add_ref() { count_.fetch_add(1, std::memory_order_relaxed); }
  // The last release deletes the client.
  virtual void release();
  // Stops the client for good.
  virtual void close() {}
  // The connection the client sends on.
  virtual _Cindral_Transport_ListeningPoint* listening_point() = 0;

  int32_t references() const { return count_.load(std::memory_order_relaxed); }

 protected:
  _Cindral_Transport_RPC_Client() = default;

 private:
  std::atomic<int32_t> count_{1};
};

// A transport's descriptor.
class _Cindral_Transport_Info {
 public:
  virtual ~_Cindral_Transport_Info() = default;

  // Chooses a profile of the record that this transport reaches, connects
  // (or reuses a connection), keeps the client in that profile and answers
  // the profile; a null handle when it cannot.
  virtual _IOP_Profile bind(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info) = 0;
  // Unique among registered transports ("IIOP1.0", "USBIOP1.0").
  virtual _Cindral_String name() const = 0;
  // The transport's server object, made on first request.
  virtual _Cindral_Transport_RPC_Server* server() { return nullptr; }
  virtual void* cast(_Cindral_ClassId) { return nullptr; }
  // Binding the record failed and will be tried once more.
  virtual void rediscovered(_Cindral_ObjectRecord*) {}

 protected:
  _Cindral_Transport_Info() = default;
};

// Puts the transport first in the registry; false for null, or when one of
// the same name is registered.
bool register_transport(_Cindral_Transport_Info* info);
// Removes exactly this transport's entry; false for null.
bool unregister_transport(_Cindral_Transport_Info* info);
// Calls `visit` for each registered transport, newest first, under the
// registry mutex, until it answers false.
void for_each_transport(const std::function<bool(_Cindral_Transport_Info&)>& visit);
// The first profile a registered transport binds, newest first; null when none.
_IOP_Profile find_transport_client(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info);
// Binds the record afresh: drops the profile it was bound through, asks the
// transports and, when the call info's binding policy allows rebinding and
// none could, notifies them all and asks once more. The profile found
// becomes the record's bound profile; null when none.
_IOP_Profile bind_object(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info);

// Owns one transport and keeps it registered for as long as it lives.
class _Cindral_Transport_Registration {
 public:
  // Takes over `info`; a refused registration (a duplicate name) leaves the
  // holder unregistered.
  explicit _Cindral_Transport_Registration(_Cindral_Transport_Info* info);
  // Unregisters its own transport (never another one of the same name), then deletes it.
  ~_Cindral_Transport_Registration();
  _Cindral_Transport_Registration(const _Cindral_Transport_Registration&) = delete;
  _Cindral_Transport_Registration& operator=(const _Cindral_Transport_Registration&) = delete;

  bool registered() const { return registered_; }
  _Cindral_Transport_Info* info() const { return info_; }

 private:
  _Cindral_Transport_Info* info_;
  bool registered_;
};
