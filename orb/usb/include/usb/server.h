// The USB transport's server object: where local objects would be served to
// a host over USB. Nothing in the component serves over USB; the object is
// made on first request and publishes this side's USB profiles.
#pragma once
#include "cindral/transport_server.h"
#include "usb/device_address.h"

#include <atomic>

namespace UsbIOP_Transport {

class Server : public _Cindral_Transport_RPC_Server {
 public:
  explicit Server(const UsbIOP::Identity& identity) : identity_(identity) {}

  int32_t status() const override { return status_.load(); }
  // There is no USB endpoint to serve on here: returns at once.
  void run() override {}
  void stop() override { status_.store(kStopped); }
  bool set_address(const char*) override { return false; }
  // One USB profile: this side's identity and the scanner interface.
  void make_profiles(const _Cindral_String& key_a, const _Cindral_String& key_b, _IOP_ProfileList& profiles) override;

 private:
  const UsbIOP::Identity identity_;
  std::atomic<int32_t> status_{kStopped};
};

}  // namespace UsbIOP_Transport
