// The server half of a transport: it accepts Requests for objects of this
// process, runs each on a worker and sends the Replies. A transport makes
// its server object on first request; nothing in the component starts one.
#pragma once
#include "cindral/string.h"
#include "iop/profile.h"

#include <cstdint>

class _Cindral_ArgList;
class _Cindral_TxType;

class _Cindral_Transport_RPC_Server {
 public:
  enum Status : int32_t { kRunning = 0, kStopped = 2 };

  virtual ~_Cindral_Transport_RPC_Server() = default;
  _Cindral_Transport_RPC_Server(const _Cindral_Transport_RPC_Server&) = delete;
  _Cindral_Transport_RPC_Server& operator=(const _Cindral_Transport_RPC_Server&) = delete;

  virtual int32_t status() const = 0;
  // Serves until `stop`; returns within about a second of it.
  virtual void run() = 0;
  virtual void stop() = 0;
  // Where the server is reached; false when it cannot serve there.
  virtual bool set_address(const char* text) = 0;
  // Appends this server's profiles for a local object of keys A and B.
  virtual void make_profiles(const _Cindral_String& key_a, const _Cindral_String& key_b,
                             _IOP_ProfileList& profiles) = 0;
  virtual void* cast(_Cindral_ClassId) { return nullptr; }

 protected:
  _Cindral_Transport_RPC_Server() = default;
};
