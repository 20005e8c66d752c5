// A recording fake under the USB device layer: it answers reads from a
// script (octets, a zero-length transfer, a failure) and keeps every path
// opened and every write, zero-length ones included — what a stream socket
// cannot show.
#pragma once
#include "usb/device_layer.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct RecordingDevice {
  using Bytes = std::vector<uint8_t>;
  struct Read {
    Bytes octets;  // empty: a zero-length transfer
    bool fail = false;
  };

  std::mutex mutex;
  std::set<std::string> paths;  // the paths that open
  std::vector<std::string> opened;
  std::vector<std::pair<uint32_t, uint32_t>> timeouts;  // read and write, as each file was given them
  std::vector<Bytes> writes;
  std::deque<Read> reads;  // an empty script fails every read
  bool fail_writes = false;

  void answer(Bytes octets) {
    std::lock_guard<std::mutex> hold(mutex);
    reads.push_back({std::move(octets), false});
  }
  std::vector<Bytes> written() {
    std::lock_guard<std::mutex> hold(mutex);
    return writes;
  }
  std::vector<std::string> opens() {
    std::lock_guard<std::mutex> hold(mutex);
    return opened;
  }
  std::vector<std::pair<uint32_t, uint32_t>> given_timeouts() {
    std::lock_guard<std::mutex> hold(mutex);
    return timeouts;
  }
};

class RecordingFile final : public UsbIOP::DeviceFile {
 public:
  explicit RecordingFile(std::shared_ptr<RecordingDevice> device) : device_(std::move(device)) {}

  bool open(const std::string& path) override {
    std::lock_guard<std::mutex> hold(device_->mutex);
    device_->opened.push_back(path);
    if (device_->paths.count(path) != 0) return true;
    errno = ENOENT;
    return false;
  }
  void set_timeouts(uint32_t read_ms, uint32_t write_ms) override {
    std::lock_guard<std::mutex> hold(device_->mutex);
    device_->timeouts.emplace_back(read_ms, write_ms);
  }
  void shut_down() override {
    std::lock_guard<std::mutex> hold(device_->mutex);
    device_->reads.clear();
    device_->fail_writes = true;
  }
  ssize_t read(void* into, size_t count, uint32_t) override {
    std::lock_guard<std::mutex> hold(device_->mutex);
    if (device_->reads.empty() || device_->reads.front().fail) {
      if (!device_->reads.empty()) device_->reads.pop_front();
      errno = EIO;
      return -1;
    }
    RecordingDevice::Read& next = device_->reads.front();
    const size_t taken = std::min(count, next.octets.size());
    if (taken > 0) std::memcpy(into, next.octets.data(), taken);
    next.octets.erase(next.octets.begin(), next.octets.begin() + ptrdiff_t(taken));
    if (next.octets.empty()) device_->reads.pop_front();
    return ssize_t(taken);
  }
  ssize_t write(const void* from, size_t count) override {
    std::lock_guard<std::mutex> hold(device_->mutex);
    if (device_->fail_writes) {
      errno = EIO;
      return -1;
    }
    const auto* octets = static_cast<const uint8_t*>(from);
    device_->writes.emplace_back(octets, octets + count);
    return ssize_t(count);
  }

 private:
  std::shared_ptr<RecordingDevice> device_;
};

// Puts the fake under the device layer for as long as it lives.
class RecordingDeviceScope {
 public:
  RecordingDeviceScope() : device_(std::make_shared<RecordingDevice>()) {
    UsbIOP::set_device_file_maker([device = device_] { return std::make_unique<RecordingFile>(device); });
  }
  ~RecordingDeviceScope() { UsbIOP::set_device_file_maker({}); }
  RecordingDevice& operator*() const { return *device_; }
  RecordingDevice* operator->() const { return device_.get(); }

 private:
  std::shared_ptr<RecordingDevice> device_;
};
