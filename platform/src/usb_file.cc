#include "platform/usb_file.h"

#include "errno_util.h"
#include "usb_bulk.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_after(uint32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// A socket's receive blocks for at most this slice, so a read is one system
// call in the usual case; within a slice of its deadline it waits in poll.
constexpr uint32_t kReceiveSliceMs = 250;

// Waits until the descriptor is ready for `events` or the deadline passes,
// or until `wake` (when there is one) polls readable. True when ready (or
// hung up: the next read or write reports that); false with ETIMEDOUT,
// ESHUTDOWN when woken, or the error of poll.
bool wait_ready(int fd, short events, Clock::time_point deadline, int wake = -1) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entries[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    const int ready = poll(entries, wake >= 0 ? 2 : 1, int(std::clamp<decltype(left)>(left, 0, INT_MAX)));
    if (ready > 0 && entries[1].revents != 0) {
      errno = ESHUTDOWN;
      return false;
    }
    if (ready > 0) return true;
    if (ready == 0) {
      if (left > 0) continue;  // woke a little early
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

// connect() on a Unix-domain socket waits for room in the listener's backlog
// for at most the send time-out.
int connect_socket(const std::string& path, uint32_t timeout_ms) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeout_ms = std::max<uint32_t>(timeout_ms, 1);  // 0 would mean no limit at all
  const timeval limit{time_t(timeout_ms / 1000), suseconds_t(timeout_ms % 1000) * 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) return detail::CloseKeepingErrno(fd);
  int result;
  do {
    result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return detail::CloseKeepingErrno(fd);
  const timeval slice{0, suseconds_t(kReceiveSliceMs) * 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof(slice)) != 0) return detail::CloseKeepingErrno(fd);
  return fd;
}

// One receive from a blocking socket whose receives end after a slice: the
// count, or -1 with errno (ETIMEDOUT at the deadline, EIO at the end). `now`
// is the caller's clock reading: a receive that finds data within its first
// slice reads the clock no more.
ssize_t receive_within(int fd, void* buffer, size_t count, Clock::time_point now, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    int flags = 0;
    if (left < kReceiveSliceMs) {
      if (!wait_ready(fd, POLLIN, deadline)) return -1;
      flags = MSG_DONTWAIT;
    }
    const ssize_t got = recv(fd, buffer, count, flags);
    if (got > 0) return got;
    if (got == 0) {
      errno = EIO;  // the device went away
      return -1;
    }
    if (errno != EINTR && errno != EAGAIN) return -1;  // EAGAIN: a slice passed
    now = Clock::now();
  }
}

// One write, or send, of what is left, without waiting.
ssize_t put_some(int fd, bool socket, const char* bytes, size_t count) {
  return socket ? send(fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd, bytes, count);
}

// The rest of a write whose first attempt (`put`) did not take it all:
// waits for room, within the time-out from the first wait, or until `wake`.
[[gnu::cold]] ssize_t put_rest(int fd, bool socket, const char* bytes, size_t count, ssize_t put,
                               uint32_t timeout_ms, int wake) {
  std::optional<Clock::time_point> deadline;
  size_t done = 0;
  for (;;) {
    if (put >= 0) {
      done += size_t(put);
      if (done >= count) return ssize_t(count);
    } else if (errno != EINTR) {
      if (errno != EAGAIN) return -1;
      if (!deadline) deadline = deadline_after(timeout_ms);
      if (!wait_ready(fd, POLLOUT, *deadline, wake)) return -1;
    }
    put = put_some(fd, socket, bytes + done, count - done);
  }
}

}  // namespace

UsbFile::UsbFile() = default;
UsbFile::~UsbFile() { Close(); }

UsbFile::UsbFile(UsbFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      wake_fd_(std::exchange(other.wake_fd_, -1)),
      socket_(other.socket_),
      shut_down_(other.shut_down_.load()),
      bulk_(std::move(other.bulk_)),
      read_timeout_ms_(other.read_timeout_ms_),
      write_timeout_ms_(other.write_timeout_ms_) {}

UsbFile& UsbFile::operator=(UsbFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    wake_fd_ = std::exchange(other.wake_fd_, -1);
    socket_ = other.socket_;
    shut_down_ = other.shut_down_.load();
    bulk_ = std::move(other.bulk_);
    read_timeout_ms_ = other.read_timeout_ms_;
    write_timeout_ms_ = other.write_timeout_ms_;
  }
  return *this;
}

bool UsbFile::Open(const std::string& path) {
  Close();
  shut_down_ = false;
  if (IsUsbPath(path)) {
    UsbPath named;
    if (!ParseUsbPath(path, named)) {
      errno = EINVAL;
      return false;
    }
    bulk_ = UsbBulkDevice::Open(named);
    return bulk_ != nullptr;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  socket_ = S_ISSOCK(st.st_mode);
  if (!socket_ && !S_ISCHR(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;  // a file is no scanner: leave it alone
    return false;
  }
  // A character device is non-blocking: its reads wait in poll, beside an
  // eventfd that ShutDown makes readable (a socket's own shutdown wakes its
  // waits). A socket blocks in its receives for a slice at a time; its sends
  // never block. Either waits in poll for room to write, under the write
  // time-out.
  fd_ = socket_ ? connect_socket(path, write_timeout_ms_)
                : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0 || socket_) return fd_ >= 0;
  // The path may have been replaced since the look.
  if (fstat(fd_, &st) != 0 || !S_ISCHR(st.st_mode)) {
    fd_ = detail::CloseKeepingErrno(fd_);
    errno = ENODEV;
    return false;
  }
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) fd_ = detail::CloseKeepingErrno(fd_);
  return fd_ >= 0;
}

bool UsbFile::IsOpen() const { return fd_ >= 0 || bulk_ != nullptr; }

void UsbFile::Close() {
  if (fd_ >= 0) close(fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
  fd_ = -1;
  wake_fd_ = -1;
  bulk_.reset();
}

void UsbFile::SetTimeouts(uint32_t read_ms, uint32_t write_ms) {
  read_timeout_ms_ = read_ms;
  write_timeout_ms_ = write_ms;
}

void UsbFile::ShutDown() {
  shut_down_ = true;
  if (fd_ >= 0 && socket_) shutdown(fd_, SHUT_RDWR);
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
  }
  if (bulk_ != nullptr) bulk_->ShutDown();
}

int UsbFile::Descriptor() const { return bulk_ != nullptr ? bulk_->Descriptor() : fd_; }

bool UsbFile::Ready() {
  if (bulk_ != nullptr) return bulk_->Ready();
  if (fd_ < 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  return poll(&entry, 1, 0) > 0;
}

ssize_t UsbFile::Read(void* buffer, size_t count) { return Read(buffer, count, read_timeout_ms_); }

ssize_t UsbFile::Read(void* buffer, size_t count, uint32_t timeout_ms) {
  return Read(buffer, count, Clock::time_point::max(), timeout_ms);
}

ssize_t UsbFile::Read(void* buffer, size_t count, Clock::time_point deadline, uint32_t timeout_ms) {
  // The one clock reading of a read that finds data within its first slice.
  const Clock::time_point now = Clock::now();
  if (deadline <= now) {
    errno = ETIMEDOUT;
    return -1;
  }
  deadline = std::min(deadline, now + std::chrono::milliseconds(timeout_ms));
  if (shut_down_) {
    errno = ESHUTDOWN;
    return -1;
  }
  if (bulk_ != nullptr) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return bulk_->Read(buffer, count, uint32_t(std::clamp<decltype(left)>(left, 0, UINT32_MAX)));
  }
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (count == 0) return 0;
  if (socket_) return receive_within(fd_, buffer, count, now, deadline);
  for (;;) {
    if (!wait_ready(fd_, POLLIN, deadline, wake_fd_)) return -1;
    const ssize_t got = read(fd_, buffer, count);
    if (got > 0) return got;
    if (got == 0) {
      errno = EIO;  // the device went away
      return -1;
    }
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

ssize_t UsbFile::Write(const void* buffer, size_t count) {
  if (shut_down_) {
    errno = ESHUTDOWN;
    return -1;
  }
  if (bulk_ != nullptr) return bulk_->Write(buffer, count, write_timeout_ms_);
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  // A stream socket has no zero-length transfer: sending one carries
  // nothing and only wakes the reader for nothing.
  if (count == 0 && socket_) return 0;
  // Written at once when there is room; only a full device waits.
  const auto* bytes = static_cast<const char*>(buffer);
  const ssize_t put = put_some(fd_, socket_, bytes, count);
  if (put >= 0 && size_t(put) >= count) return ssize_t(count);
  return put_rest(fd_, socket_, bytes, count, put, write_timeout_ms_, wake_fd_);
}

}  // namespace platform
