// A real USB scanner reached through libusb: the bulk-in and bulk-out
// endpoints of its scanner interface. One bulk-in transfer is kept pending
// into a buffer of whole packets (BulkInBuffer) that reads take from, so a
// caller asking for fewer octets than a packet holds loses none of them, and
// a waiter can poll for what comes: the device's descriptor joins libusb's
// own descriptors and the buffer's.
#pragma once
#include "usb_bulk_in.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

struct libusb_transfer;

namespace platform {

// What a "usb:" path names.
struct UsbPath {
  bool by_ids = false;
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint32_t index = 1;  // the N-th device with these ids, from 1
  uint32_t bus = 0;
  uint32_t address = 0;
};

bool IsUsbPath(std::string_view path);
// False for anything but "usb:VVVV:PPPP[:N]" or "usb:BUS:ADDR".
bool ParseUsbPath(std::string_view path, UsbPath& out);

// One bulk-out transfer of `count` octets waiting at most `timeout_ms`:
// libusb's error code, with the octets sent in `sent`.
using BulkOut = std::function<int(const uint8_t* bytes, int count, int* sent, uint32_t timeout_ms)>;
// Writes all `count` octets within `timeout_ms` in transfers of at most
// 64 KiB (a count of 0 is one zero-length transfer), going on after a
// transfer that a signal interrupted: count, or -1 with errno.
ssize_t WriteInTransfers(const uint8_t* bytes, size_t count, uint32_t timeout_ms, const BulkOut& transfer);

class UsbBulkDevice {
 public:
  // The device the path names, its scanner interface claimed; null with
  // errno (ENODEV when there is no such device or interface).
  static std::unique_ptr<UsbBulkDevice> Open(const UsbPath& path);
  ~UsbBulkDevice();
  UsbBulkDevice(const UsbBulkDevice&) = delete;
  UsbBulkDevice& operator=(const UsbBulkDevice&) = delete;

  // As UsbFile::Read, Write, ShutDown, Descriptor and Ready.
  ssize_t Read(void* buffer, size_t count, uint32_t timeout_ms);
  ssize_t Write(const void* buffer, size_t count, uint32_t timeout_ms);
  void ShutDown();
  int Descriptor() const { return wait_fd_; }
  bool Ready();

 private:
  struct Handle;
  explicit UsbBulkDevice(std::unique_ptr<Handle> handle);
  // Sets up the bulk-in transfer and the descriptor; false with errno.
  bool Prepare();
  // Starts the next bulk-in transfer when nothing is held or pending; one
  // that cannot start is held as a failure.
  void StartTransfer();
  // Lets libusb complete what it has, waiting at most `timeout_ms`.
  void HandleEvents(uint32_t timeout_ms);

  std::unique_ptr<Handle> handle_;
  std::unique_ptr<BulkInBuffer> in_;
  libusb_transfer* transfer_ = nullptr;  // the bulk-in one
  int wait_fd_ = -1;  // an epoll set: libusb's descriptors and the buffer's
  std::atomic<bool> shut_down_{false};
};

}  // namespace platform
