// The device file under the USB transport: the scanner's device path, opened
// read-write as the still-image driver's file is. A path that names a
// Unix-domain socket is connected instead (the simulated USB scanner listens
// on one). Reads and writes are bounded by time-outs; results are plain counts,
// or -1 with errno.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class UsbFile {
 public:
  // The driver's own default, for reads and writes alike.
  static constexpr uint32_t kDefaultTimeoutMs = 210000;

  UsbFile() = default;
  ~UsbFile() { Close(); }
  UsbFile(UsbFile&& other) noexcept;
  UsbFile& operator=(UsbFile&& other) noexcept;
  UsbFile(const UsbFile&) = delete;
  UsbFile& operator=(const UsbFile&) = delete;

  // Opens an existing path; never creates one (ENOENT). A socket is connected
  // within the write time-out. False with errno on failure.
  bool Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Stands in for the driver's time-out control; applies to later calls.
  void SetTimeouts(uint32_t read_ms, uint32_t write_ms);

  // Waits up to the read time-out for data and returns what one read gives
  // (1..count). End of file is a failure (EIO), a time-out is ETIMEDOUT.
  // A count of 0 returns 0 at once.
  ssize_t Read(void* buffer, size_t count);

  // Writes all `count` bytes within the write time-out and returns count; a
  // time-out is ETIMEDOUT, whatever part was written. A count of 0 issues one
  // zero-length write.
  ssize_t Write(const void* buffer, size_t count);

 private:
  int fd_ = -1;
  bool socket_ = false;
  uint32_t read_timeout_ms_ = kDefaultTimeoutMs;
  uint32_t write_timeout_ms_ = kDefaultTimeoutMs;
};

}  // namespace platform
