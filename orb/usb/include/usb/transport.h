// The USB transport, "USBIOP1.0": it binds the USB profiles of a reference
// to a GIOP client on an open device handle. Only a device that a bootstrap
// of this process discovered can be opened, so a reference from a device
// leads only to that device. IEEE 1284.4 profiles are tried first, as the
// system has them, and never open.
#pragma once
#include "cindral/transport.h"
#include "usb/device_address.h"

#include <memory>
#include <mutex>

namespace GIOP_Transport {
class Client;
}

namespace UsbIOP_Transport {

class Server;

class Info : public _Cindral_Transport_Info {
 public:
  // Identity "host", "host", "host"; the device tables start empty.
  Info();
  // Deletes the server.
  ~Info() override;

  _IOP_Profile bind(_Cindral_ObjectRecord* record, _Cindral_CallInfo* call_info) override;
  _Cindral_String name() const override;
  // Made on first use.
  _Cindral_Transport_RPC_Server* server() override;

  // A new client (one reference for the caller) on a new connection to the
  // device at the address, or null when the device cannot be opened.
  GIOP_Transport::Client* connect(const UsbIOP::Identity& identity, const UsbIOP::DeviceAddress& address);

  const UsbIOP::Identity& identity() const { return identity_; }

 private:
  const UsbIOP::Identity identity_;
  std::mutex server_mutex_;
  std::unique_ptr<Server> server_;
};

// The registered transport, or null outside start-up and shutdown.
Info* transport();

}  // namespace UsbIOP_Transport
