// The bootstrap exchange on a device path, below the broker's streams: the
// device layer does it itself, on a file of its own.
#include "usb/bootstrap.h"

#include "cdr/cdr_stream.h"
#include "cindral/object_record.h"
#include "giop/message.h"
#include "iop/ior.h"
#include "iop/sequence_stream.h"
#include "usb/device_layer.h"
#include "usb/profile.h"
#include "os/timeouts.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace UsbIOP {
namespace {

using Clock = std::chrono::steady_clock;

// The request is built in a memory stream; anything longer is not ours.
constexpr uint32_t kMaxRequestSize = 255;

enum class Phase { kFull, kEnded, kFailed };

// Reads until `size` octets have arrived. A zero-length transfer ends the
// phase early, except a first one, which is tried once more (a device may
// answer a request with one before its data). The end of the device, a
// failure or the deadline fails it.
Phase read_phase(DeviceFile& file, uint8_t* into, uint32_t size, uint32_t& got, bool retry_first_empty,
                 Clock::time_point deadline) {
  got = 0;
  while (got < size) {
    const uint32_t wait = qzMsUntil(deadline);
    if (wait == 0) return Phase::kFailed;
    const ssize_t n = file.read(into + got, size - got, wait);
    if (n < 0) return Phase::kFailed;
    if (n == 0) {
      if (got == 0 && std::exchange(retry_first_empty, false)) continue;
      return Phase::kEnded;
    }
    got += uint32_t(n);
  }
  return Phase::kFull;
}

// 1 unless the reference's first profile of the USB tag is not ours or
// cannot be recorded. Text that is no reference records nothing: the
// caller's parse reports it.
int32_t record_discovered_device(const uint8_t* text, uint32_t length, const char* path) {
  _Cindral_ObjectRecord* record = nullptr;
  const _Cindral_String ior(reinterpret_cast<const char*>(text), int32_t(length));
  if (!object_record_from_string(ior, &record) || record == nullptr) return 1;
  int32_t result = 1;
  for (_IOP_ProfileIter at = record->profile_iter(_UsbIOP_Profile::kTag);; at.next()) {
    _IOP_Profile profile;
    if (!at.current(&profile)) break;
    auto* usb = static_cast<_UsbIOP_Profile*>(profile->cast(_UsbIOP_Profile::class_id()));
    if (usb == nullptr) {
      result = 0;
      continue;
    }
    result = usb_add_discovered_device(*usb, path);
    break;
  }
  record->release();
  return result;
}

}  // namespace

}  // namespace UsbIOP

int32_t raw_device_get_object_reference(const char* path, uint8_t* buffer, uint32_t size, uint32_t* length) {
  using namespace UsbIOP;
  if (path == nullptr || buffer == nullptr || size < 4 || length == nullptr) return 0;
  // A USB device answers at the pace of its other transfers: the whole answer
  // is bounded by the device read bound, not by the TCP bootstrap's receive.
  const uint32_t bound_ms = qzTimeoutMs(qzTimeout::DeviceRead);
  std::unique_ptr<DeviceFile> file = make_device_file();
  if (file == nullptr) return 0;
  file->set_timeouts(bound_ms, bound_ms);
  if (!file->open(path)) return 0;

  const _IOP_OctetSeq request = GIOP::object_reference_request();
  if (request.length() == 0 || request.length() > kMaxRequestSize ||
      file->write(request.data(), request.length()) != ssize_t(request.length()))
    return 0;

  const auto deadline = Clock::now() + std::chrono::milliseconds(bound_ms);
  std::memset(buffer, 0, 4);
  uint32_t got = 0;
  // Zeros stand where nothing arrived.
  if (read_phase(*file, buffer, 4, got, true, deadline) == Phase::kFailed) return 0;
  // Big-endian, whatever order the request announced.
  const uint32_t announced = uint32_t(buffer[0]) << 24 | uint32_t(buffer[1]) << 16 | uint32_t(buffer[2]) << 8 |
                             uint32_t(buffer[3]);
  // Room for the terminating zero.
  if (announced > size - 1) return 0;
  std::memset(buffer, 0, 4);
  if (read_phase(*file, buffer, announced, got, false, deadline) == Phase::kFailed) return 0;
  buffer[got] = 0;
  *length = uint32_t(strnlen(reinterpret_cast<const char*>(buffer), got));
  return record_discovered_device(buffer, *length, path);
}
