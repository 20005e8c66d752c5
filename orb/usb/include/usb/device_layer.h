// The raw USB device layer: a small handle-based API between the USB
// transport and the scanner's device file. It keeps the devices the USB
// bootstrap discovered, opens them by identity and interface triple, hands
// out integer handles, reads and writes, and lends each open device one
// transfer buffer at a time for the output stream. There is no framing
// below GIOP. IEEE 1284.4 channels (kind 2) have a place in every table and
// entry point but no working driver: opening one fails.
//
// Every entry point answers 1 or a handle on success, 0 or -1 on failure,
// and never throws. The tables are guarded by one mutex, never held across
// I/O, so host threads may open, use and close devices at the same time.
#pragma once
#include "usb/device_address.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class _UsbIOP_Profile;

namespace UsbIOP {

// The device file under the layer: platform::UsbFile, or a fake in tests.
class DeviceFile {
 public:
  virtual ~DeviceFile() = default;
  // As platform::UsbFile: an existing socket, character device or "usb:"
  // path; never creates one.
  virtual bool open(const std::string& path) = 0;
  virtual void set_timeouts(uint32_t read_ms, uint32_t write_ms) = 0;
  // The count read (0 for a zero-length transfer) or written; -1 on failure
  // (ETIMEDOUT when the time-out passed). A read waits at most `timeout_ms`.
  virtual ssize_t read(void* into, size_t count, uint32_t timeout_ms) = 0;
  // The same, waiting until `deadline` and at most `timeout_ms`; a deadline
  // already past fails at once (ETIMEDOUT). By default through read().
  virtual ssize_t read_until(void* into, size_t count, std::chrono::steady_clock::time_point deadline,
                             uint32_t timeout_ms);
  virtual ssize_t write(const void* from, size_t count) = 0;
  // Later transfers fail; a read waiting on a socket wakes.
  virtual void shut_down() = 0;
  // A descriptor to wait on for what the device sends; -1 when there is
  // none. It may poll readable while a read would still wait (a libusb
  // device's, when libusb has events to handle): ready() tells.
  virtual int descriptor() const { return -1; }
  // Without waiting, whether a read would return at once (data, the end or
  // a failure); by default, whether the descriptor polls readable.
  virtual bool ready();
};

using DeviceFileMaker = std::function<std::unique_ptr<DeviceFile>()>;
// Puts a maker of fakes under the layer; an empty maker restores the real file.
void set_device_file_maker(DeviceFileMaker maker);
std::unique_ptr<DeviceFile> make_device_file();

// The read and write time-outs set on every device opened: the broker's
// device read bound (qzTimeout::DeviceRead, 210 s unless shortened).
uint32_t device_timeout_ms();

// The transfer buffer a raw USB device lends.
constexpr uint32_t kRawBufferSize = 0x8000;

}  // namespace UsbIOP

// A handle, or -1 (no discovered device matches, the open failed, or an
// IEEE 1284.4 address).
int32_t usb_device_open(const UsbIOP::DeviceAddress& address);
// 1, or 0 for an unknown handle. The device goes with its handle.
int32_t usb_device_close(int32_t handle);
// Enters a device whose file is open already (in tests, one end of a
// socket pair) under a new handle, with the address's identity and triple;
// -1 when it cannot.
int32_t usb_device_enter(std::unique_ptr<UsbIOP::DeviceFile> file, const UsbIOP::DeviceAddress& address);
// The descriptor to wait on for data from the handle's device, or -1.
int usb_device_descriptor(int32_t handle);
// 1 when a read of the handle's device would return at once, without
// waiting; 0 otherwise or for an unknown handle.
int32_t usb_device_ready(int32_t handle);
// One read of up to `count` octets, waiting at most the device's read
// time-out and `wait_ms`; 1 with the count read (0 for a zero-length
// transfer), or 0 (with `timed_out` set when the time ran out).
int32_t usb_device_read(int32_t handle, uint8_t* into, uint32_t count, uint32_t* read,
                        uint32_t wait_ms = UINT32_MAX, bool* timed_out = nullptr);
// Writes `count` octets (0: a zero-length transfer) and takes back the
// device's transfer buffer, whatever the outcome; 1 with the count written, or 0.
int32_t usb_device_write(int32_t handle, const uint8_t* from, uint32_t count, uint32_t* written);
// Makes the device's transfers fail from now on (its handle stays until
// closed); 1, or 0 for an unknown handle.
int32_t usb_device_shut_down(int32_t handle);
// Lends the device's transfer buffer; 0 while it is lent already.
int32_t usb_device_buffer(int32_t handle, uint8_t** buffer, uint32_t* size);

// The bootstrap exchange on the device path (kind 1 only): the object
// reference's text into `buffer` (at most size - 1 octets, zero-ended), its
// length in `length`; its first USB profile becomes a discovered device.
int32_t usb_device_get_object_reference(int32_t kind, const char* path, uint8_t* buffer, uint32_t size,
                                        uint32_t* length);
int32_t raw_device_get_object_reference(const char* path, uint8_t* buffer, uint32_t size, uint32_t* length);

// A new discovered device with the profile's identity, its first triple and
// the path; 1, or 0 when it cannot be made.
int32_t usb_add_discovered_device(const _UsbIOP_Profile& profile, const char* path);
// The next handle from the process-wide counter: 0 first, never -1.
int32_t usb_next_handle();
// Empties every table (the transport's start); the handle counter goes on.
void usb_reset_device_tables();

// The kind-1 halves, for the entry points above.
int32_t raw_device_open(const UsbIOP::DeviceAddress& address);
int32_t raw_device_close(int32_t handle);
int32_t raw_device_read(int32_t handle, uint8_t* into, uint32_t count, uint32_t* read,
                        uint32_t wait_ms = UINT32_MAX, bool* timed_out = nullptr);
int32_t raw_device_write(int32_t handle, const uint8_t* from, uint32_t count, uint32_t* written);

// Devices discovered and not yet opened (for tests).
size_t usb_discovered_device_count();
// Starts the handle counter again at `next` (tests of a fresh table, and of
// the counter's wrap).
void usb_restart_handle_counter(int32_t next = 0);
