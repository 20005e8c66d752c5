#include "usb/server.h"

#include "giop/server_messages.h"
#include "usb/device_layer.h"
#include "usb/dispatch_frame.h"
#include "usb/profile.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <utility>

namespace UsbIOP_Transport {

Server::Server(const UsbIOP::Identity& identity)
    : identity_(identity), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Server::~Server() {
  stop();
  {
    std::vector<Device> all;  // let go of after the mutex
    std::lock_guard<std::mutex> hold(mutex_);
    all.swap(devices_);
  }
  if (wake_ >= 0) close(wake_);
}

void Server::make_profiles(const _Cindral_String& key_a, const _Cindral_String& key_b, _IOP_ProfileList& profiles) {
  const UsbIOP::UsbKey device{identity_, {UsbIOP::kScannerInterface}};
  const _IOP_Profile profile = _IOP_Profile::adopt(_UsbIOP_Profile::with_keys(device, key_a, key_b));
  if (!profile.is_null()) profiles.push_back(profile);
}

// A device refused (no room, or no memory for it) closes with its
// connection's last reference, after the mutex.
bool Server::add(Device device) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (devices_.size() >= kMaxHandles) return false;
    try {
      devices_.push_back(std::move(device));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  wake();  // the loop's wait takes the device in at once
  return true;
}

void Server::wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

bool Server::add_device(const UsbIOP::DeviceAddress& address) { return add(Device{address, {}}); }

// A device that cannot be served is closed with its connection's last reference.
bool Server::add_device(int32_t handle, const UsbIOP::DeviceAddress& address) {
  ConnectionRef connection(new (std::nothrow) ListeningPoint(handle, address));
  if (connection.is_null()) {
    usb_device_close(handle);
    return false;
  }
  return add(Device{address, std::move(connection)});
}

// Opening may wait on the device: outside the mutex, so that adding a device
// never waits on another's open. Only this loop removes devices, so a place
// taken here still names the same device after the open. A stopping server
// opens nothing new.
void Server::open_pending() {
  std::vector<std::pair<size_t, UsbIOP::DeviceAddress>> pending;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t at = 0; at < devices_.size(); ++at)
      if (devices_[at].connection == nullptr) pending.emplace_back(at, devices_[at].address);
  }
  for (const auto& [at, address] : pending) {
    if (!gate_.running()) return;
    const int32_t handle = usb_device_open(address);
    if (handle == -1) continue;
    ConnectionRef connection(new (std::nothrow) ListeningPoint(handle, address));
    if (connection.is_null()) {
      usb_device_close(handle);
      continue;
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Looked at under the mutex that the stop's shut-down takes: an open that
    // ends after the stop has shut the devices down is not served (the
    // device closes with its last reference).
    if (!gate_.running()) return;
    devices_[at].connection = std::move(connection);
  }
}

void Server::drop(ListeningPoint* connection) {
  ConnectionRef dropped;  // let go of after the mutex
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto at =
        std::find_if(devices_.begin(), devices_.end(), [&](const Device& device) { return device.connection == connection; });
    if (at == devices_.end()) return;
    dropped = std::move(at->connection);
    devices_.erase(at);
  }
  dropped->close();
}

// Without a wake-up, the loop sees the stop after its current wait. A loop
// still serving a pass later (a read or a reply write waits on a device)
// has its devices shut down: the transfer fails at once, and the loop leaves.
void Server::stop() {
  gate_.stop([this] { wake(); }, std::chrono::milliseconds(kWaitMs), [this] { shut_down_devices(); });
}

// Under the mutex: only the loop takes a device out, and lets it go after.
void Server::shut_down_devices() {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const Device& device : devices_)
    if (!device.connection.is_null()) device.connection->close();
}

void Server::wait_for_wake(int ms) {
  if (wake_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  pollfd entry{wake_, POLLIN, 0};
  if (poll(&entry, 1, ms) > 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(wake_, &count, sizeof count);
  }
}

void Server::serve_once() {
  open_pending();
  if (!gate_.running()) return;
  std::vector<ListeningPoint*> open;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Device& device : devices_)
      if (!device.connection.is_null()) open.push_back(device.connection.get());
  }
  // A device that has sent more than its last message is served at once.
  std::vector<ListeningPoint*> ready;
  std::vector<pollfd> files;
  std::vector<ListeningPoint*> polled;
  for (ListeningPoint* connection : open) {
    if (connection->buffered() > 0) {
      ready.push_back(connection);
      continue;
    }
    const int descriptor = usb_device_descriptor(connection->handle());
    if (descriptor < 0) continue;  // nothing to wait on: not served
    files.push_back(pollfd{descriptor, POLLIN, 0});
    polled.push_back(connection);
  }
  // Last in the set: the wake-up of `stop` and `add_device`.
  files.push_back(pollfd{wake_, POLLIN, 0});
  if (ready.empty() && poll(files.data(), files.size(), int(kWaitMs)) > 0) {
    bool woke = false;
    // A libusb device's descriptor also wakes for libusb's own events: the
    // device says whether a read would find something, so the loop never
    // waits in a read.
    for (size_t i = 0; i < polled.size(); ++i)
      if ((files[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        woke = true;
        if (usb_device_ready(polled[i]->handle()) == 1) ready.push_back(polled[i]);
      }
    if (files.back().revents != 0) wait_for_wake(0);
    // Woken with nothing to read: a pause, so that a descriptor that stays
    // readable is not a spin.
    if (woke && ready.empty()) wait_for_wake(int(kIdlePassMs));
  }
  // A stopping server serves nothing more.
  for (ListeningPoint* connection : ready)
    if (gate_.running() && !GIOP_Transport::serve_received(*connection, _UsbIOP_DispatchFrame::make, &gate_))
      drop(connection);
}

void Server::run() {
  if (!gate_.enter()) return;  // stopped before it started
  while (gate_.running()) {
    try {
      serve_once();
    } catch (const std::bad_alloc&) {
      // Nothing is held across a pass: the next one tries again, after a
      // pause so that a lasting shortage is not a spin.
      wait_for_wake(int(kWaitMs / 10));
    }
  }
  // Every device served is closed, and every connection let go.
  {
    std::vector<Device> all;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      all.swap(devices_);
    }
    for (const Device& device : all)
      if (!device.connection.is_null()) device.connection->close();
  }
  gate_.leave();
}

}  // namespace UsbIOP_Transport
