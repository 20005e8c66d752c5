// The devices the layer keeps: a USB device with its identity and the
// transfer buffer it lends, and the raw USB device reached through its
// device path, with its transfers. A connection holds the counted device
// behind its handle and transfers through it; the handle entry points look
// the device up and make the same calls.
#pragma once
#include "usb/device_layer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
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
  bool same_identity(const UsbDevice& other) const { return identity_ == other.identity_; }
  const Identity& identity() const { return identity_; }

  // The handle went: every later transfer and loan fails. Holders of the
  // device may still be using it.
  void mark_closed() { closed_.store(true, std::memory_order_relaxed); }
  bool closed() const { return closed_.load(std::memory_order_relaxed); }
  // Takes the buffer back, lent or not: what a write does, whatever comes of it.
  void free_buffer() { lent_.store(false, std::memory_order_release); }

 protected:
  // Once, as the device opens, before any loan: the buffer never changes
  // while it can be lent. Without it every loan fails.
  void make_buffer() { buffer_.reset(new (std::nothrow) uint8_t[buffer_size_]); }

 private:
  const Identity identity_;
  const uint32_t buffer_size_;
  std::atomic<bool> closed_{false};
  // Whoever set the flag alone touches the buffer's octets: the loan is
  // their lock.
  std::atomic<bool> lent_{false};
  std::unique_ptr<uint8_t[]> buffer_;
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
  void adopt_file(std::unique_ptr<DeviceFile> file) {
    file_ = std::move(file);
    make_buffer();
  }

  // The transfers, as the file's: the count (a read's 0 is a zero-length
  // transfer), or -1 with errno (ETIMEDOUT when the time ran out, EBADF once
  // the handle is closed). A read waits at most `wait_ms` and the device
  // read bound; `read_until` until `deadline` and at most that bound, and a
  // deadline already past times out. A write gives the transfer buffer
  // back, whatever comes of it.
  ssize_t read(uint8_t* into, uint32_t count, uint32_t wait_ms);
  ssize_t read_until(uint8_t* into, uint32_t count, Deadline deadline) {
    return closed() ? closed_handle() : file_->read_until(into, count, deadline, device_timeout_ms());
  }
  ssize_t write(const uint8_t* from, uint32_t count) {
    const ssize_t put = transfer(from, count);
    free_buffer();
    return put;
  }
  // The write alone: a lent transfer buffer stays lent, so that what a short
  // write left in it can be copied out before it goes back.
  ssize_t transfer(const uint8_t* from, uint32_t count) {
    return closed() ? closed_handle() : file_->write(from, count);
  }

 private:
  static ssize_t closed_handle() {
    errno = EBADF;
    return -1;
  }

  const std::string path_;
  const ListeningPoint triple_;
  std::unique_ptr<DeviceFile> file_;
};

// The open USB-interface device behind a handle, or null.
std::shared_ptr<RawDevice> find_open_device(int32_t handle);

}  // namespace UsbIOP
