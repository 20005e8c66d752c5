// The USB server: the devices it serves (up to 64 handles) and a loop that
// waits on their files and serves the Requests arriving on them. Its
// transport makes it on first request; nothing in the component starts it.
#pragma once
#include "cindral/run_gate.h"
#include "cindral/transport_server.h"
#include "usb/connection.h"
#include "usb/device_address.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace UsbIOP_Transport {

class Server : public _Cindral_Transport_RPC_Server {
 public:
  static constexpr size_t kMaxHandles = 64;
  // The loop looks at `stop` at least this often.
  static constexpr uint32_t kWaitMs = 1000;
  // The pause after a wait that woke with nothing to read.
  static constexpr uint32_t kIdlePassMs = 10;

  explicit Server(const UsbIOP::Identity& identity);
  // Closes every device still served.
  ~Server() override;

  int32_t status() const override { return gate_.running() ? kRunning : kStopped; }
  // Serves until `stop`: devices added by address are opened first; each
  // wait on the devices' files is bounded, and what a device has sent
  // already is served before the loop waits again. A pass that runs out of
  // memory serves nothing; the loop waits a little and goes on. Once
  // stopped, it opens no device and serves nothing more.
  void run() override;
  // Ends the loop at once (its wait wakes) and returns once `run` has let
  // its devices go, so the server may then be destroyed. A pass that is
  // still serving after a wait's length has its devices shut down, which
  // ends a read or a reply write stuck on one. From the loop's own thread it
  // only asks. A stop before the first `run` makes that run return at once.
  void stop() override;
  // A USB server has no address of its own.
  bool set_address(const char*) override { return false; }
  // One USB profile: this side's identity and the scanner interface.
  void make_profiles(const _Cindral_String& key_a, const _Cindral_String& key_b, _IOP_ProfileList& profiles) override;

  // Serves the device at the address; the loop opens it. false when 64 are served.
  bool add_device(const UsbIOP::DeviceAddress& address);
  // Serves the device of an open handle, which the server takes over.
  bool add_device(int32_t handle, const UsbIOP::DeviceAddress& address);

 private:
  struct Device {
    UsbIOP::DeviceAddress address;
    ConnectionRef connection;  // null until opened
  };

  bool add(Device device);
  void open_pending();
  // One wait on the devices and the serving of those ready.
  void serve_once();
  // Wakes the loop's wait.
  void wake();
  // Makes every transfer on the devices fail at once.
  void shut_down_devices();
  // Waits up to `ms` for the wake-up, and takes it.
  void wait_for_wake(int ms);
  void drop(ListeningPoint* connection);

  const UsbIOP::Identity identity_;
  _Cindral_RunGate gate_;
  const int wake_;  // an eventfd that `stop` and `add` signal; -1 when none could be had
  std::mutex mutex_;  // the devices
  std::vector<Device> devices_;
};

}  // namespace UsbIOP_Transport
