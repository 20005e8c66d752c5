#include "usb_bulk.h"

#include <libusb.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>

namespace platform {
namespace {

// The scanner interface the device's own driver binds to.
constexpr uint8_t kScannerClass = 255;
constexpr uint8_t kScannerSubclass = 204;
constexpr uint8_t kScannerProtocol = 0;
// The largest single bulk-out transfer.
constexpr size_t kMaxWriteSize = 64 * 1024;

using Clock = std::chrono::steady_clock;

// One libusb context for the process, made on first use, and an epoll set
// that follows libusb's own descriptors: it polls readable when libusb has
// something to handle. Counted: every open device holds it, so libusb stays
// as long as a device that a table still holds at exit.
struct Context {
  libusb_context* context = nullptr;
  int events = -1;

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  Context() {
    if (libusb_init(&context) != 0) {
      context = nullptr;
      return;
    }
    events = epoll_create1(EPOLL_CLOEXEC);
    if (events < 0) return;
    // Told first, then listed: a descriptor added in between is met twice.
    libusb_set_pollfd_notifiers(context, Added, Removed, this);
    const libusb_pollfd** all = libusb_get_pollfds(context);
    if (all == nullptr) {
      libusb_set_pollfd_notifiers(context, nullptr, nullptr, nullptr);
      close(events);
      events = -1;
      return;
    }
    for (const libusb_pollfd** each = all; *each != nullptr; ++each) Added((*each)->fd, (*each)->events, this);
    libusb_free_pollfds(all);
  }
  ~Context() {
    if (context == nullptr) return;
    libusb_set_pollfd_notifiers(context, nullptr, nullptr, nullptr);
    libusb_exit(context);
    if (events >= 0) close(events);
  }

  static void LIBUSB_CALL Added(int fd, short wanted, void* self) {
    epoll_event entry{};
    entry.events = ((wanted & POLLIN) != 0 ? EPOLLIN : 0u) | ((wanted & POLLOUT) != 0 ? EPOLLOUT : 0u);
    entry.data.fd = fd;
    const int events = static_cast<Context*>(self)->events;
    if (epoll_ctl(events, EPOLL_CTL_ADD, fd, &entry) != 0 && errno == EEXIST)
      epoll_ctl(events, EPOLL_CTL_MOD, fd, &entry);
  }
  static void LIBUSB_CALL Removed(int fd, void* self) {
    epoll_ctl(static_cast<Context*>(self)->events, EPOLL_CTL_DEL, fd, nullptr);
  }
};

// Null without memory for it; a later call tries again.
std::shared_ptr<Context> TheContext() {
  try {
    static const std::shared_ptr<Context> holder = std::make_shared<Context>();
    return holder;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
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

int ErrnoFromStatus(int status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return ETIMEDOUT;
    case LIBUSB_TRANSFER_CANCELLED: return ESHUTDOWN;
    case LIBUSB_TRANSFER_OVERFLOW: return EOVERFLOW;
    default: return EIO;  // gone, stalled or broken: the end of the device
  }
}

// The bulk-in transfer's end, on whichever thread handled libusb's events.
void LIBUSB_CALL InDone(libusb_transfer* transfer) {
  static_cast<BulkInBuffer*>(transfer->user_data)
      ->complete(size_t(std::max(transfer->actual_length, 0)), ErrnoFromStatus(transfer->status));
}

// How long a closing device waits for its cancelled transfer.
constexpr uint32_t kCancelWaitMs = 2000;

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

struct FreeDeviceList {
  void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};

// Opens the device the path names and finds its scanner interface's
// endpoints: 0, or libusb's error.
int OpenNamed(libusb_context* context, const UsbPath& path, Endpoints& endpoints, libusb_device_handle** device) {
  libusb_device** listed = nullptr;
  const ssize_t count = libusb_get_device_list(context, &listed);
  if (count < 0) return int(count);
  const std::unique_ptr<libusb_device*[], FreeDeviceList> list(listed);
  uint32_t seen = 0;
  for (ssize_t i = 0; i < count; ++i) {
    if (!Matches(list[i], path, seen)) continue;
    if (!FindScannerInterface(list[i], endpoints)) return LIBUSB_ERROR_NOT_FOUND;
    return libusb_open(list[i], device);
  }
  return LIBUSB_ERROR_NOT_FOUND;
}

}  // namespace

// An open device and the context it was opened in, which goes only after it.
struct UsbBulkDevice::Handle {
  std::shared_ptr<Context> context;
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

UsbBulkDevice::~UsbBulkDevice() {
  shut_down_ = true;
  if (in_ != nullptr && in_->pending()) {
    libusb_cancel_transfer(transfer_);
    const auto deadline = Clock::now() + std::chrono::milliseconds(kCancelWaitMs);
    while (in_->pending() && MsLeft(deadline) > 0) HandleEvents(std::min<uint32_t>(MsLeft(deadline), 100));
    if (in_->pending()) {
      // libusb may still write into the buffer and call back: both stay, and
      // so does the device handle, which must not close under a transfer.
      (void)in_.release();
      (void)handle_.release();
      transfer_ = nullptr;
    }
  }
  if (transfer_ != nullptr) libusb_free_transfer(transfer_);
  if (wait_fd_ >= 0) close(wait_fd_);
}

bool UsbBulkDevice::Prepare() {
  in_.reset(new (std::nothrow) BulkInBuffer(handle_->endpoints.packet));
  transfer_ = libusb_alloc_transfer(0);
  if (in_ == nullptr || !in_->usable() || transfer_ == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // Without libusb's descriptors there is nothing to wait on: reads still work.
  const int events = handle_->context->events;
  if (events >= 0) {
    const auto join = [this](int fd) {
      epoll_event entry{};
      entry.events = EPOLLIN;
      entry.data.fd = fd;
      return epoll_ctl(wait_fd_, EPOLL_CTL_ADD, fd, &entry) == 0;
    };
    wait_fd_ = epoll_create1(EPOLL_CLOEXEC);
    if (wait_fd_ >= 0 && !(join(events) && join(in_->descriptor()))) {
      close(wait_fd_);
      wait_fd_ = -1;
    }
  }
  StartTransfer();
  return true;
}

std::unique_ptr<UsbBulkDevice> UsbBulkDevice::Open(const UsbPath& path) {
  std::unique_ptr<Handle> handle(new (std::nothrow) Handle);
  if (handle != nullptr) handle->context = TheContext();
  if (handle == nullptr || handle->context == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (handle->context->context == nullptr) {
    errno = ENODEV;
    return nullptr;
  }
  int error = OpenNamed(handle->context->context, path, handle->endpoints, &handle->device);
  if (error == 0) {
    libusb_set_auto_detach_kernel_driver(handle->device, 1);
    error = libusb_claim_interface(handle->device, handle->endpoints.interface);
    if (error == 0 && handle->endpoints.alternate != 0)
      error = libusb_set_interface_alt_setting(handle->device, handle->endpoints.interface,
                                               handle->endpoints.alternate);
  }
  if (error == 0) {
    // A scan cut short may have left an endpoint halted, which fails every
    // transfer on it until cleared. A device that refuses shows it on its
    // first transfer.
    libusb_clear_halt(handle->device, handle->endpoints.in);
    libusb_clear_halt(handle->device, handle->endpoints.out);
  }
  if (error != 0) {
    errno = ErrnoFromLibusb(error);
    return nullptr;
  }
  std::unique_ptr<UsbBulkDevice> device(new (std::nothrow) UsbBulkDevice(std::move(handle)));
  if (device == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (!device->Prepare()) return nullptr;
  return device;
}

void UsbBulkDevice::StartTransfer() {
  if (shut_down_) return;
  uint8_t* into = in_->start_transfer();
  if (into == nullptr) return;  // something is held, or a transfer pending
  // No time-out: the transfer waits for the device; reads bound their own waits.
  libusb_fill_bulk_transfer(transfer_, handle_->device, handle_->endpoints.in, into, int(in_->capacity()), InDone,
                            in_.get(), 0);
  const int error = libusb_submit_transfer(transfer_);
  if (error != 0) {
    in_->complete(0, ErrnoFromLibusb(error));
    return;
  }
  if (shut_down_) libusb_cancel_transfer(transfer_);  // a shut-down that came meanwhile
}

void UsbBulkDevice::HandleEvents(uint32_t timeout_ms) {
  timeval wait{time_t(timeout_ms / 1000), suseconds_t(timeout_ms % 1000) * 1000};
  libusb_handle_events_timeout_completed(handle_->context->context, &wait, nullptr);
}

ssize_t UsbBulkDevice::Read(void* buffer, size_t count, uint32_t timeout_ms) {
  if (count == 0) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (in_->holding()) {
      const ssize_t got = in_->take(buffer, count);
      const int error = errno;
      StartTransfer();  // once all is taken
      errno = error;
      return got;
    }
    if (!in_->pending()) {
      StartTransfer();
      if (!in_->pending() && !in_->holding()) {
        errno = shut_down_ ? ESHUTDOWN : EIO;
        return -1;
      }
      continue;
    }
    const uint32_t left = MsLeft(deadline);
    if (left == 0) {
      errno = ETIMEDOUT;  // the transfer stays pending: nothing is lost
      return -1;
    }
    HandleEvents(left);
  }
}

bool UsbBulkDevice::Ready() {
  if (!in_->holding()) HandleEvents(0);
  if (!in_->holding() && !in_->pending()) StartTransfer();
  return in_->holding();
}

void UsbBulkDevice::ShutDown() {
  shut_down_ = true;
  // A read waiting on the transfer wakes with its cancellation.
  if (in_->pending()) libusb_cancel_transfer(transfer_);
}

ssize_t UsbBulkDevice::Write(const void* buffer, size_t count, uint32_t timeout_ms) {
  return WriteInTransfers(static_cast<const uint8_t*>(buffer), count, timeout_ms,
                          [this](const uint8_t* bytes, int step, int* sent, uint32_t left) {
                            return libusb_bulk_transfer(handle_->device, handle_->endpoints.out,
                                                        const_cast<uint8_t*>(bytes), step, sent, left);
                          });
}

ssize_t WriteInTransfers(const uint8_t* bytes, size_t count, uint32_t timeout_ms, const BulkOut& transfer) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const uint8_t none = 0;
  if (count == 0) bytes = &none;
  size_t done = 0;
  for (;;) {
    const uint32_t left = MsLeft(deadline);
    if (left == 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    const int step = int(std::min<size_t>(count - done, kMaxWriteSize));
    int put = 0;
    const int error = transfer(bytes + done, step, &put, left);
    done += size_t(std::clamp(put, 0, step));
    // A signal ended the wait, not the transfer: what it had not sent goes
    // again (a zero-length transfer too).
    if (error == LIBUSB_ERROR_INTERRUPTED) continue;
    if (error != 0) {
      errno = ErrnoFromLibusb(error);
      return -1;
    }
    if (done >= count) return ssize_t(count);
  }
}

}  // namespace platform
