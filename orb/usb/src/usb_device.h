// The devices the layer keeps: a USB device with its identity and the
// transfer buffer it lends, and the raw USB device reached through its
// device path, with its transfers. A connection holds the counted device
// behind its handle and transfers through it; the handle entry points look
// the device up and make the same calls.
#pragma once
#include "usb/device_layer.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace UsbIOP {

class UsbDevice {
 public:
  UsbDevice(Identity identity, uint32_t buffer_size) : identity_(std::move(identity)), buffer_size_(buffer_size) {}
  virtual ~UsbDevice() = default;
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Lends the transfer buffer; false while it is lent, once the device's
  // handle is closed, or when it cannot be had.
  bool allocate_buffer(uint8_t** buffer, uint32_t* size);
  // Takes the buffer back; false when none was lent.
  bool free_buffer() { return lent_.exchange(false, std::memory_order_acq_rel); }
  bool same_identity(const UsbDevice& other) const { return identity_ == other.identity_; }
  const Identity& identity() const { return identity_; }

  // The handle went: every later transfer and loan fails. Holders of the
  // device may still be using it.
  void mark_closed() { closed_.store(true, std::memory_order_relaxed); }
  bool closed() const { return closed_.load(std::memory_order_relaxed); }

 private:
  const Identity identity_;
  const uint32_t buffer_size_;
  std::atomic<bool> closed_{false};
  // Whoever set the flag alone touches `buffer_`: the loan is its lock.
  std::atomic<bool> lent_{false};
  std::unique_ptr<uint8_t[]> buffer_;  // made at the first loan, kept
};

class RawDevice : public UsbDevice {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  RawDevice(Identity identity, std::string path, ListeningPoint triple)
      : UsbDevice(std::move(identity), kRawBufferSize), path_(std::move(path)), triple_(triple) {}

  // The same identity and all three triple octets equal.
  bool matches(const RawDevice& other) const { return same_identity(other) && triple_ == other.triple_; }
  const std::string& path() const { return path_; }
  // Opens the device path with the layer's time-outs.
  bool open_file();
  DeviceFile& file() { return *file_; }
  // A file opened elsewhere.
  void adopt_file(std::unique_ptr<DeviceFile> file) { file_ = std::move(file); }

  // As usb_device_read, usb_device_write: 1 or 0.
  int32_t read(uint8_t* into, uint32_t count, uint32_t* read, uint32_t wait_ms, bool* timed_out);
  int32_t write(const uint8_t* from, uint32_t count, uint32_t* written);
  // A read that waits until `deadline` and at most the device read bound;
  // a deadline already past times out.
  int32_t read_until(uint8_t* into, uint32_t count, uint32_t* read, Deadline deadline, bool* timed_out);

 private:
  const std::string path_;
  const ListeningPoint triple_;
  std::unique_ptr<DeviceFile> file_;
};

// The open USB-interface device behind a handle, or null.
std::shared_ptr<RawDevice> find_open_device(int32_t handle);

}  // namespace UsbIOP
