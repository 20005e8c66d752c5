// A real USB scanner reached through libusb: the bulk-in and bulk-out
// endpoints of its scanner interface. Reads are made in whole packets into a
// buffer of our own, so a caller asking for fewer octets than a packet holds
// loses none of them.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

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

// The bulk-in side's own buffer. Each transfer asks for whole packets of the
// endpoint (a device sends up to a packet at a time; a transfer shorter than
// the packet it sends overflows), enough for the caller's count and at most
// 64 KiB; what the caller does not take waits for its next read.
class BulkInBuffer {
 public:
  // One transfer of up to `size` octets into `into`: 0 with the count
  // received in `got`, or an errno (the octets in `got` still count).
  using Transfer = std::function<int(uint8_t* into, size_t size, size_t& got)>;

  // As UsbFile::Read: 1..count octets, 0 for a zero-length transfer, or -1
  // with errno when a transfer failed with nothing received.
  ssize_t Read(void* buffer, size_t count, size_t packet, const Transfer& transfer);

 private:
  std::vector<uint8_t> held_;  // octets of the last transfer not yet taken
  size_t held_at_ = 0;
};

class UsbBulkDevice {
 public:
  // The device the path names, its scanner interface claimed; null with
  // errno (ENODEV when there is no such device or interface).
  static std::unique_ptr<UsbBulkDevice> Open(const UsbPath& path);
  ~UsbBulkDevice();
  UsbBulkDevice(const UsbBulkDevice&) = delete;
  UsbBulkDevice& operator=(const UsbBulkDevice&) = delete;

  // As UsbFile::Read and Write.
  ssize_t Read(void* buffer, size_t count, uint32_t timeout_ms);
  ssize_t Write(const void* buffer, size_t count, uint32_t timeout_ms);

 private:
  struct Handle;
  explicit UsbBulkDevice(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
  BulkInBuffer in_;
};

}  // namespace platform
