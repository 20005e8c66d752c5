// The devices the layer keeps: a USB device with its identity and the
// transfer buffer it lends, and the raw USB device reached through its
// device path.
#pragma once
#include "usb/device_layer.h"

#include <memory>
#include <mutex>
#include <string>

namespace UsbIOP {

class UsbDevice {
 public:
  UsbDevice(Identity identity, uint32_t buffer_size) : identity_(std::move(identity)), buffer_size_(buffer_size) {}
  virtual ~UsbDevice() = default;
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Lends the transfer buffer; false while it is lent or when it cannot be had.
  bool allocate_buffer(uint8_t** buffer, uint32_t* size);
  // Takes the buffer back; false when none was lent.
  bool free_buffer();
  bool same_identity(const UsbDevice& other) const { return identity_ == other.identity_; }
  const Identity& identity() const { return identity_; }

 private:
  const Identity identity_;
  const uint32_t buffer_size_;
  std::mutex mutex_;
  std::unique_ptr<uint8_t[]> buffer_;  // made at the first loan, kept
  bool lent_ = false;
};

class RawDevice : public UsbDevice {
 public:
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

 private:
  const std::string path_;
  const ListeningPoint triple_;
  std::unique_ptr<DeviceFile> file_;
};

}  // namespace UsbIOP
