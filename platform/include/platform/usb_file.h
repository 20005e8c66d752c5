// The device file under the USB transport: the scanner's device path, opened
// read-write as the still-image driver's file is, never created. Three kinds
// of path name a scanner:
//   - a Unix-domain socket (the simulated USB scanner listens on one; each
//     open is one connection);
//   - a character device;
//   - "usb:VVVV:PPPP[:N]" (vendor and product id, four hex digits each, the
//     N-th such device counting from 1) or "usb:BUS:ADDR" (decimal), whose
//     scanner interface (class 255, subclass 204, protocol 0) is reached
//     through its bulk endpoints.
// Reads and writes are bounded by time-outs; results are plain counts, or -1
// with errno.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_timeout.h"

namespace platform {

class UsbBulkDevice;

class UsbFile {
 public:
  // The driver's own default, for reads and writes alike.
  static constexpr uint32_t kDefaultTimeoutMs = kDeviceTimeoutMs;

  UsbFile();
  ~UsbFile();
  UsbFile(UsbFile&& other) noexcept;
  UsbFile& operator=(UsbFile&& other) noexcept;
  UsbFile(const UsbFile&) = delete;
  UsbFile& operator=(const UsbFile&) = delete;

  // Opens an existing path; never creates one (ENOENT). A socket is connected
  // within the write time-out. Anything that is not one of the three kinds is
  // refused untouched (ENODEV); a "usb:" path that is malformed is EINVAL,
  // one that names no device ENODEV. False with errno on failure.
  bool Open(const std::string& path);
  bool IsOpen() const;
  void Close();

  // Stands in for the driver's time-out control; applies to later calls.
  void SetTimeouts(uint32_t read_ms, uint32_t write_ms);

  // Waits up to the read time-out for data and returns what one read gives
  // (1..count). 0 is a zero-length transfer from a USB device; the end of a
  // socket or device is a failure (EIO); a time-out is ETIMEDOUT. A count of
  // 0 returns 0 at once.
  ssize_t Read(void* buffer, size_t count);
  // The same, waiting at most `timeout_ms` this once.
  ssize_t Read(void* buffer, size_t count, uint32_t timeout_ms);
  // The same, waiting until `deadline` and at most `timeout_ms`; a deadline
  // already past is ETIMEDOUT at once, without a look at the device.
  ssize_t Read(void* buffer, size_t count, std::chrono::steady_clock::time_point deadline, uint32_t timeout_ms);

  // Writes all `count` bytes within the write time-out and returns count; a
  // time-out is ETIMEDOUT, whatever part was written. A count of 0 issues one
  // zero-length write (on USB, a zero-length bulk transfer; on a socket,
  // which has no such thing, nothing).
  ssize_t Write(const void* buffer, size_t count);

  // Later reads and writes fail (ESHUTDOWN); a read waiting on the device
  // wakes, and so does a socket's or character device's write waiting for
  // room. Safe from another thread while one reads or writes.
  void ShutDown();

  // A descriptor to wait on for what the device sends; -1 when closed. For
  // a socket or character device it polls readable when a read would find
  // data (or the end); for a device reached through libusb it also polls
  // readable when libusb has events to handle, for this device or another:
  // Ready() then tells.
  int Descriptor() const;
  // Without waiting, whether a read would return at once (data, a
  // zero-length transfer, the end or a failure). For a libusb device it
  // first lets libusb complete what it has.
  bool Ready();

 private:
  int fd_ = -1;
  int wake_fd_ = -1;  // a character device's: readable once shut down
  bool socket_ = false;
  std::atomic<bool> shut_down_{false};
  std::unique_ptr<UsbBulkDevice> bulk_;
  uint32_t read_timeout_ms_ = kDefaultTimeoutMs;
  uint32_t write_timeout_ms_ = kDefaultTimeoutMs;
};

}  // namespace platform
