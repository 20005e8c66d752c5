// A real USB scanner reached through libusb: the bulk-in and bulk-out
// endpoints of its scanner interface. Reads are made in whole packets into a
// buffer of our own, so a caller asking for fewer octets than a packet holds
// loses none of them.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
  std::vector<uint8_t> held_;  // octets of the last packets not yet taken
  size_t held_at_ = 0;
};

}  // namespace platform
