#include "usb/device_layer.h"

#include "os/immortal.h"
#include "os/timeouts.h"
#include "platform/usb_file.h"
#include "usb/profile.h"
#include "usb_device.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace UsbIOP {
namespace {

class RealDeviceFile final : public DeviceFile {
 public:
  bool open(const std::string& path) override { return file_.Open(path); }
  void set_timeouts(uint32_t read_ms, uint32_t write_ms) override { file_.SetTimeouts(read_ms, write_ms); }
  ssize_t read(void* into, size_t count, uint32_t timeout_ms) override { return file_.Read(into, count, timeout_ms); }
  ssize_t read_until(void* into, size_t count, std::chrono::steady_clock::time_point deadline,
                     uint32_t timeout_ms) override {
    return file_.Read(into, count, deadline, timeout_ms);
  }
  ssize_t write(const void* from, size_t count) override { return file_.Write(from, count); }
  void shut_down() override { file_.ShutDown(); }
  int descriptor() const override { return file_.Descriptor(); }
  bool ready() override { return file_.Ready(); }

 private:
  platform::UsbFile file_;
};

struct Maker {
  std::mutex mutex;
  DeviceFileMaker make;
};
Maker& maker() { return qz_immortal<Maker>(); }

// Every table of the layer, under one mutex that no I/O is done under. The
// maps hold counted devices, so a read in flight keeps its device alive
// while another thread closes the handle.
struct Tables {
  std::mutex mutex;
  std::map<int32_t, int32_t> kinds;  // handle -> kind
  std::map<int32_t, std::shared_ptr<RawDevice>> raw_open;
  std::vector<std::shared_ptr<RawDevice>> raw_discovered;  // in order of addition
  // No IEEE 1284.4 channel is ever discovered or opened: they have no tables.
};
Tables& tables() { return qz_immortal<Tables>(); }

struct Counter {
  std::mutex mutex;
  int32_t next = 0;
};
Counter& counter() { return qz_immortal<Counter>(); }

int32_t kind_of(int32_t handle) {
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.mutex);
  const auto at = all.kinds.find(handle);
  return at != all.kinds.end() ? at->second : 0;
}

}  // namespace

// A handle is in the raw table only while it is a USB interface's (both
// tables change together under the mutex, and a close takes it out of the
// raw table first), so one look there answers for the kind too.
std::shared_ptr<RawDevice> find_open_device(int32_t handle) {
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.mutex);
  const auto at = all.raw_open.find(handle);
  return at != all.raw_open.end() ? at->second : nullptr;
}

ssize_t DeviceFile::read_until(void* into, size_t count, std::chrono::steady_clock::time_point deadline,
                               uint32_t timeout_ms) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  return read(into, count, uint32_t(std::min<int64_t>(left, timeout_ms)));
}

bool DeviceFile::ready() {
  pollfd entry{descriptor(), POLLIN, 0};
  return entry.fd >= 0 && poll(&entry, 1, 0) > 0;
}

void set_device_file_maker(DeviceFileMaker make) {
  std::lock_guard<std::mutex> hold(maker().mutex);
  maker().make = std::move(make);
}

std::unique_ptr<DeviceFile> make_device_file() {
  {
    std::lock_guard<std::mutex> hold(maker().mutex);
    if (maker().make) return maker().make();
  }
  return std::unique_ptr<DeviceFile>(new (std::nothrow) RealDeviceFile);
}

uint32_t device_timeout_ms() { return qzTimeoutMs(qzTimeout::DeviceRead); }

bool UsbDevice::allocate_buffer(uint8_t** buffer, uint32_t* size) {
  if (closed() || buffer_ == nullptr || lent_.exchange(true, std::memory_order_acquire)) return false;
  *buffer = buffer_.get();
  *size = buffer_size_;
  return true;
}

bool RawDevice::open_file() {
  file_ = make_device_file();
  if (file_ == nullptr) return false;
  file_->set_timeouts(device_timeout_ms(), device_timeout_ms());
  if (!file_->open(path_)) {
    file_.reset();
    return false;
  }
  make_buffer();
  return true;
}

ssize_t RawDevice::read(uint8_t* into, uint32_t count, uint32_t wait_ms) {
  return closed() ? closed_handle() : file_->read(into, count, std::min(device_timeout_ms(), wait_ms));
}

}  // namespace UsbIOP

using UsbIOP::RawDevice;
using UsbIOP::tables;
using UsbIOP::Tables;

int32_t usb_next_handle() {
  UsbIOP::Counter& handles = UsbIOP::counter();
  std::lock_guard<std::mutex> hold(handles.mutex);
  const int32_t handle = handles.next;
  // After the largest handle the count starts again at 0: -1 means failure.
  handles.next = handle == INT32_MAX ? 0 : handle + 1;
  return handle;
}

void usb_restart_handle_counter(int32_t next) {
  UsbIOP::Counter& handles = UsbIOP::counter();
  std::lock_guard<std::mutex> hold(handles.mutex);
  handles.next = next < 0 ? 0 : next;
}

void usb_reset_device_tables() {
  Tables& all = tables();
  // Devices whose last reference goes here close after the lock is let go:
  // a USB device's close may wait for its transfer to be cancelled.
  decltype(all.raw_open) raw_open;
  decltype(all.raw_discovered) raw_discovered;
  std::lock_guard<std::mutex> hold(all.mutex);
  all.kinds.clear();
  for (const auto& [handle, device] : all.raw_open) device->mark_closed();
  raw_open.swap(all.raw_open);
  raw_discovered.swap(all.raw_discovered);
}

size_t usb_discovered_device_count() {
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.mutex);
  return all.raw_discovered.size();
}

int32_t usb_add_discovered_device(const _UsbIOP_Profile& profile, const char* path) {
  if (path == nullptr || profile.triples().empty()) return 0;
  std::shared_ptr<RawDevice> device;
  try {
    device = std::make_shared<RawDevice>(profile.identity(), path, profile.triples().front());
    Tables& all = tables();
    std::lock_guard<std::mutex> hold(all.mutex);
    all.raw_discovered.push_back(std::move(device));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

namespace {

// An open device under the next free handle; the tables' mutex is held. The
// caller keeps its reference, so a device refused here closes only once the
// caller has let the mutex go: a USB device's close may wait.
int32_t enter_raw(Tables& all, const std::shared_ptr<RawDevice>& device) {
  int32_t handle = usb_next_handle();
  // After a wrap, a handle still open is not handed out twice.
  for (size_t tries = 0; all.kinds.count(handle) != 0 && tries < all.kinds.size(); ++tries)
    handle = usb_next_handle();
  if (all.kinds.count(handle) != 0) return -1;
  try {
    all.raw_open.emplace(handle, device);
    all.kinds.emplace(handle, UsbIOP::kUsbInterface);
  } catch (const std::bad_alloc&) {
    all.raw_open.erase(handle);
    return -1;
  }
  return handle;
}

}  // namespace

int32_t raw_device_open(const UsbIOP::DeviceAddress& address) {
  const RawDevice key(address.identity, std::string(), address.triple);
  Tables& all = tables();
  std::shared_ptr<RawDevice> device;
  size_t place = 0;
  {
    std::lock_guard<std::mutex> hold(all.mutex);
    const auto at = std::find_if(all.raw_discovered.begin(), all.raw_discovered.end(),
                                 [&](const std::shared_ptr<RawDevice>& d) { return d->matches(key); });
    if (at == all.raw_discovered.end()) return -1;
    place = size_t(at - all.raw_discovered.begin());
    device = std::move(*at);
    all.raw_discovered.erase(at);
    // The tables live in the library's static storage: an empty list keeps
    // no heap block that unloading the library would strand.
    if (all.raw_discovered.empty()) std::vector<std::shared_ptr<RawDevice>>().swap(all.raw_discovered);
  }
  // Opening may wait on the device: outside the tables' mutex.
  const bool opened = device->open_file();
  std::lock_guard<std::mutex> hold(all.mutex);
  if (!opened) {
    // Not lost: a later open may find the device again.
    all.raw_discovered.insert(all.raw_discovered.begin() + std::min(place, all.raw_discovered.size()),
                              std::move(device));
    return -1;
  }
  return enter_raw(all, device);
}

int32_t usb_device_enter(std::unique_ptr<UsbIOP::DeviceFile> file, const UsbIOP::DeviceAddress& address) {
  if (file == nullptr || address.kind != UsbIOP::kUsbInterface) return -1;
  std::shared_ptr<RawDevice> device;
  try {
    device = std::make_shared<RawDevice>(address.identity, std::string(), address.triple);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  device->adopt_file(std::move(file));
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.mutex);
  return enter_raw(all, device);
}

int usb_device_descriptor(int32_t handle) {
  const std::shared_ptr<RawDevice> device = UsbIOP::find_open_device(handle);
  return device != nullptr ? device->file().descriptor() : -1;
}

int32_t usb_device_ready(int32_t handle) {
  const std::shared_ptr<RawDevice> device = UsbIOP::find_open_device(handle);
  return device != nullptr && device->file().ready() ? 1 : 0;
}

int32_t raw_device_close(int32_t handle) {
  std::shared_ptr<RawDevice> device;
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.mutex);
  const auto at = all.raw_open.find(handle);
  if (at == all.raw_open.end()) return 1;
  device = std::move(at->second);
  device->mark_closed();
  all.raw_open.erase(at);
  return 1;
}

int32_t raw_device_read(int32_t handle, uint8_t* into, uint32_t count, uint32_t* read, uint32_t wait_ms,
                        bool* timed_out) {
  const std::shared_ptr<RawDevice> device = UsbIOP::find_open_device(handle);
  if (device == nullptr || read == nullptr) return 0;
  const ssize_t got = device->read(into, count, wait_ms);
  if (timed_out != nullptr) *timed_out = got < 0 && errno == ETIMEDOUT;
  if (got < 0) return 0;
  *read = uint32_t(got);
  return 1;
}

int32_t raw_device_write(int32_t handle, const uint8_t* from, uint32_t count, uint32_t* written) {
  const std::shared_ptr<RawDevice> device = UsbIOP::find_open_device(handle);
  if (device == nullptr) return 0;
  const ssize_t put = device->write(from, count);
  if (put < 0) return 0;
  if (written != nullptr) *written = uint32_t(put);
  return 1;
}

int32_t usb_device_open(const UsbIOP::DeviceAddress& address) {
  return address.kind == UsbIOP::kUsbInterface ? raw_device_open(address) : -1;
}

int32_t usb_device_close(int32_t handle) {
  const int32_t kind = UsbIOP::kind_of(handle);
  if (kind == 0) return 0;
  const int32_t result = kind == UsbIOP::kUsbInterface ? raw_device_close(handle) : 1;
  Tables& all = tables();
  std::lock_guard<std::mutex> hold(all.mutex);
  all.kinds.erase(handle);
  return result;
}

// IEEE 1284.4 channels are never open: a handle that is no raw device's fails.
int32_t usb_device_read(int32_t handle, uint8_t* into, uint32_t count, uint32_t* read, uint32_t wait_ms,
                        bool* timed_out) {
  if (timed_out != nullptr) *timed_out = false;
  return raw_device_read(handle, into, count, read, wait_ms, timed_out);
}

int32_t usb_device_shut_down(int32_t handle) {
  const std::shared_ptr<RawDevice> device = UsbIOP::find_open_device(handle);
  if (device == nullptr) return 0;
  device->file().shut_down();
  return 1;
}

int32_t usb_device_write(int32_t handle, const uint8_t* from, uint32_t count, uint32_t* written) {
  return raw_device_write(handle, from, count, written);
}

int32_t usb_device_buffer(int32_t handle, uint8_t** buffer, uint32_t* size) {
  if (buffer == nullptr || size == nullptr) return 0;
  const std::shared_ptr<RawDevice> device = UsbIOP::find_open_device(handle);
  return device != nullptr && device->allocate_buffer(buffer, size) ? 1 : 0;
}

int32_t usb_device_get_object_reference(int32_t kind, const char* path, uint8_t* buffer, uint32_t size,
                                        uint32_t* length) {
  return kind == UsbIOP::kUsbInterface ? raw_device_get_object_reference(path, buffer, size, length) : 0;
}
