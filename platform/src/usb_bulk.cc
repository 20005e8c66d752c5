#include "usb_bulk.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

// The scanner interface the device's own driver binds to.
constexpr uint8_t kScannerClass = 255;
constexpr uint8_t kScannerSubclass = 204;
constexpr uint8_t kScannerProtocol = 0;
// The largest bulk-in read: whole packets, enough for a scan band.
constexpr size_t kMaxReadSize = 64 * 1024;

using Clock = std::chrono::steady_clock;

// One libusb context for the process, made on first use.
libusb_context* Context() {
  struct Holder {
    libusb_context* context = nullptr;
    Holder() {
      if (libusb_init(&context) != 0) context = nullptr;
    }
    ~Holder() {
      if (context != nullptr) libusb_exit(context);
    }
  };
  static Holder holder;
  return holder.context;
}

int ErrnoFromLibusb(int error) {
  switch (error) {
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_FOUND: return ENODEV;
    case LIBUSB_ERROR_OVERFLOW: return EOVERFLOW;
    case LIBUSB_ERROR_INTERRUPTED: return EINTR;
    default: return EIO;  // gone, stalled or broken: the end of the device
  }
}

template <typename T>
bool ParseNumber(std::string_view text, int base, T& out) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size();
}

// libusb takes 0 as "no limit".
unsigned LibusbTimeout(uint32_t ms) { return std::max<uint32_t>(ms, 1); }

uint32_t MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? uint32_t(std::min<int64_t>(left, UINT32_MAX)) : 0;
}

bool Matches(libusb_device* device, const UsbPath& path, uint32_t& seen) {
  if (!path.by_ids)
    return libusb_get_bus_number(device) == path.bus && libusb_get_device_address(device) == path.address;
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return false;
  return descriptor.idVendor == path.vendor && descriptor.idProduct == path.product && ++seen == path.index;
}

struct Endpoints {
  int interface = -1;
  int alternate = 0;
  uint8_t in = 0;
  uint8_t out = 0;
  uint16_t packet = 0;  // bulk-in maximum packet size
};

// The scanner interface of the active configuration and its two bulk endpoints.
bool FindScannerInterface(libusb_device* device, Endpoints& found) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != 0) return false;
  for (int i = 0; i < config->bNumInterfaces && found.interface < 0; ++i) {
    const libusb_interface& interface = config->interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      const libusb_interface_descriptor& setting = interface.altsetting[a];
      if (setting.bInterfaceClass != kScannerClass || setting.bInterfaceSubClass != kScannerSubclass ||
          setting.bInterfaceProtocol != kScannerProtocol)
        continue;
      Endpoints candidate{setting.bInterfaceNumber, setting.bAlternateSetting};
      for (int e = 0; e < setting.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
        if ((endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((endpoint.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
          if (candidate.in == 0) {
            candidate.in = endpoint.bEndpointAddress;
            candidate.packet = endpoint.wMaxPacketSize & 0x7FF;
          }
        } else if (candidate.out == 0) {
          candidate.out = endpoint.bEndpointAddress;
        }
      }
      if (candidate.in != 0 && candidate.out != 0 && candidate.packet != 0) {
        found = candidate;
        break;
      }
    }
  }
  libusb_free_config_descriptor(config);
  return found.interface >= 0;
}

}  // namespace

struct UsbBulkDevice::Handle {
  libusb_device_handle* device = nullptr;
  Endpoints endpoints;
  ~Handle() {
    if (device == nullptr) return;
    libusb_release_interface(device, endpoints.interface);
    libusb_close(device);
  }
};

bool IsUsbPath(std::string_view path) { return path.starts_with("usb:"); }

bool ParseUsbPath(std::string_view path, UsbPath& out) {
  if (!IsUsbPath(path)) return false;
  path.remove_prefix(4);
  std::string_view fields[3];
  size_t count = 0;
  for (;;) {
    if (count == 3) return false;
    const size_t colon = path.find(':');
    fields[count++] = path.substr(0, colon);
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  if (count < 2) return false;
  UsbPath parsed;
  // Two fields of four hex digits are ids; anything else is a bus and an address.
  parsed.by_ids = fields[0].size() == 4 && fields[1].size() == 4;
  if (parsed.by_ids) {
    if (!ParseNumber(fields[0], 16, parsed.vendor) || !ParseNumber(fields[1], 16, parsed.product)) return false;
    if (count == 3 && (!ParseNumber(fields[2], 10, parsed.index) || parsed.index == 0)) return false;
  } else {
    if (count != 2 || fields[0].size() > 3 || fields[1].size() > 3 || !ParseNumber(fields[0], 10, parsed.bus) ||
        !ParseNumber(fields[1], 10, parsed.address))
      return false;
  }
  out = parsed;
  return true;
}

UsbBulkDevice::UsbBulkDevice(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
UsbBulkDevice::~UsbBulkDevice() = default;

std::unique_ptr<UsbBulkDevice> UsbBulkDevice::Open(const UsbPath& path) {
  libusb_context* context = Context();
  if (context == nullptr) {
    errno = ENODEV;
    return nullptr;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) {
    errno = ErrnoFromLibusb(int(count));
    return nullptr;
  }
  libusb_device* chosen = nullptr;
  uint32_t seen = 0;
  for (ssize_t i = 0; i < count && chosen == nullptr; ++i)
    if (Matches(list[i], path, seen)) chosen = list[i];
  auto handle = std::make_unique<Handle>();
  int error = LIBUSB_ERROR_NOT_FOUND;
  if (chosen != nullptr && FindScannerInterface(chosen, handle->endpoints)) error = libusb_open(chosen, &handle->device);
  libusb_free_device_list(list, 1);
  if (error == 0) {
    libusb_set_auto_detach_kernel_driver(handle->device, 1);
    error = libusb_claim_interface(handle->device, handle->endpoints.interface);
    if (error == 0 && handle->endpoints.alternate != 0)
      error = libusb_set_interface_alt_setting(handle->device, handle->endpoints.interface,
                                               handle->endpoints.alternate);
    if (error != 0) {
      libusb_close(handle->device);
      handle->device = nullptr;
    }
  }
  if (error != 0) {
    errno = ErrnoFromLibusb(error);
    return nullptr;
  }
  return std::unique_ptr<UsbBulkDevice>(new UsbBulkDevice(std::move(handle)));
}

ssize_t BulkInBuffer::Read(void* buffer, size_t count, size_t packet, const Transfer& transfer) {
  if (count == 0) return 0;
  if (held_at_ == held_.size()) {
    if (packet == 0) {
      errno = EINVAL;
      return -1;
    }
    const size_t size = std::max<size_t>(std::min(kMaxReadSize / packet, (count + packet - 1) / packet), 1) * packet;
    held_.resize(size);
    held_at_ = 0;
    size_t got = 0;
    const int error = transfer(held_.data(), held_.size(), got);
    held_.resize(std::min(got, size));
    if (error != 0 && held_.empty()) {
      errno = error;
      return -1;
    }
    if (held_.empty()) return 0;  // a zero-length transfer
  }
  const size_t taken = std::min(count, held_.size() - held_at_);
  std::memcpy(buffer, held_.data() + held_at_, taken);
  held_at_ += taken;
  return ssize_t(taken);
}

ssize_t UsbBulkDevice::Read(void* buffer, size_t count, uint32_t timeout_ms) {
  return in_.Read(buffer, count, handle_->endpoints.packet, [&](uint8_t* into, size_t size, size_t& got) {
    int received = 0;
    const int error = libusb_bulk_transfer(handle_->device, handle_->endpoints.in, into, int(size), &received,
                                           LibusbTimeout(timeout_ms));
    got = size_t(std::max(received, 0));
    return error != 0 ? ErrnoFromLibusb(error) : 0;
  });
}

ssize_t UsbBulkDevice::Write(const void* buffer, size_t count, uint32_t timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t none = 0;
  auto* bytes = count == 0 ? &none : static_cast<uint8_t*>(const_cast<void*>(buffer));
  size_t done = 0;
  do {
    const uint32_t left = MsLeft(deadline);
    if (left == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    const int step = int(std::min<size_t>(count - done, kMaxReadSize));
    int put = 0;
    const int error = libusb_bulk_transfer(handle_->device, handle_->endpoints.out, bytes + done, step, &put, left);
    if (error != 0) {
      errno = ErrnoFromLibusb(error);
      return -1;
    }
    done += size_t(put);
  } while (done < count);
  return ssize_t(count);
}

}  // namespace platform
