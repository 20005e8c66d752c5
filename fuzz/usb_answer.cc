// Fuzz target for what a USB device answers: the input after its first
// octet is the bootstrap's answer (a big-endian length and IOR text), read
// through the device layer in pieces of the first octet's size (0: a
// zero-length transfer first); the same octets are read as the bodies of a
// USB and an IEEE 1284.4 profile, and every profile made is written back.
#include "cindral/vek_orb.h"
#include "usb/device_layer.h"
#include "usb/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kMaxInput = 16 * 1024;

volatile size_t sink;

struct Answer {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t piece = 1;
  bool empty_first = false;
};
Answer answer;

// The device: it takes the request and hands out the answer piece by piece;
// past its end it is gone.
class ScriptedFile final : public UsbIOP::DeviceFile {
 public:
  bool open(const std::string&) override { return true; }
  void set_timeouts(uint32_t, uint32_t) override {}
  ssize_t read(void* into, size_t count, uint32_t) override {
    if (std::exchange(answer.empty_first, false)) return 0;
    if (answer.size == 0) {
      errno = EIO;
      return -1;
    }
    const size_t taken = std::min({count, answer.piece, answer.size});
    if (taken > 0) std::memcpy(into, answer.data, taken);
    answer.data += taken;
    answer.size -= taken;
    return ssize_t(taken);
  }
  ssize_t write(const void*, size_t count) override { return ssize_t(count); }
  void shut_down() override {}
};

template <class Profile>
void write_back(Profile* profile) {
  if (profile == nullptr) return;
  sink = sink + profile->body().length() + profile->object_key().length();
  _IOP_Profile::adopt(profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    int32_t count = 0;
    _VEK_ORB::init(&count, nullptr);  // the profile factories
    UsbIOP::set_device_file_maker([] { return std::make_unique<ScriptedFile>(); });
    return true;
  }();
  (void)started;
  if (size == 0 || size > kMaxInput) return 0;

  answer = Answer{data + 1, size - 1, size_t(data[0] & 0x3F) + 1, data[0] == 0};
  uint8_t text[4096];
  uint32_t length = 0;
  if (usb_device_get_object_reference(UsbIOP::kUsbInterface, "fuzz", text, sizeof text, &length) == 1)
    sink = sink + length;
  usb_reset_device_tables();

  const _IOP_OctetSeq body(uint32_t(size), data);
  write_back(_UsbIOP_Profile::from_body(body));
  write_back(_Dot4IOP_Profile::from_body(body));
  return 0;
}
