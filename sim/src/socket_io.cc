/*
 * Opens TCP and Unix-domain listeners, accepts connections and moves octets over each one through
 * its own buffer. Received octets are added at end_ and taken at begin_: fill makes room and
 * receives, consume advances, and read_upto joins the two with a copy. A stop reaches a connection
 * in two ways: poll sees the stop descriptor, and Links shuts down the registered sockets, which
 * ends a blocked recv. A Link registers itself when constructed and leaves the registry in close,
 * which its destructor also runs.
 */
#include "socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace sim::net {
namespace {

using Clock = std::chrono::steady_clock;

// A send to a peer that stopped reading must not hold a scanner thread.
constexpr int kSendTimeoutMs = 5000;
// How long a closing connection waits for the peer to close its end.
constexpr int kDrainMs = 2000;
// One receive takes up to this much (more when a read asks for more).
constexpr size_t kBufferSize = 64 * 1024;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at zero because poll takes a negative time-out as no limit; a deadline already past
  // gives one check without waiting.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

int Listen(const std::string& host, uint16_t port, uint16_t& bound, std::string& error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    error = "not an IPv4 address: " + host;
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t len = sizeof addr;
  // getsockname writes the real address back into addr, so a request for port 0 yields the port
  // the system chose.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // The reason is taken before the close, which may change errno.
    error = host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  bound = ntohs(addr.sin_port);
  return fd;
}

int ListenUnix(const std::string& path, std::string& error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Using >= keeps one zero octet of addr after the path as its terminator: with a 108-octet
  // sun_path, 107 octets fit and 108 are refused.
  if (path.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

int Accept(int listen_fd, int stop_fd) {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Checked before accepting, so a stop wins over a connection that is already waiting.
    if (fds[1].revents != 0) return -1;
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      const int on = 1;
      // A Unix-domain connection has no such option; the call fails there and its result is
      // ignored.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      timeval send_timeout{kSendTimeoutMs / 1000, 0};
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
      return fd;
    }
    if (errno != EINTR && errno != ECONNABORTED) return -1;
  }
}

void Links::add(int fd) {
  std::lock_guard lock(mutex_);
  fds_.push_back(fd);
  // A connection accepted while shut_all ran may miss its loop; the flag, under the same mutex,
  // catches it here.
  if (stopped_) shutdown(fd, SHUT_RDWR);
}

void Links::remove(int fd) {
  std::lock_guard lock(mutex_);
  std::erase(fds_, fd);
}

void Links::shut_all() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (const int fd : fds_) shutdown(fd, SHUT_RDWR);
}

void Links::reopen() {
  std::lock_guard lock(mutex_);
  stopped_ = false;
}

Link::Link(int fd, int stop_fd, Links& links) : fd_(fd), stop_fd_(stop_fd), links_(links) {
  links_.add(fd_);
}

Link::~Link() { close(); }

Link::Ready Link::wait_readable(int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int n = poll(fds, 2, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents != 0) return Ready::kStop;
    // kData also covers a hang-up or socket error; the recv that follows tells which.
    return n == 0 ? Ready::kTimeout : Ready::kData;
  }
}

void Link::move_to_front(size_t n) {
  if (size_ < n) {
    // Left uninitialised: only received octets are ever read.
    auto bigger = std::make_unique_for_overwrite<uint8_t[]>(n);
    if (end_ != begin_) std::memcpy(bigger.get(), buffer_.get() + begin_, end_ - begin_);
    buffer_ = std::move(bigger);
    size_ = n;
  } else if (begin_ != 0 && end_ != begin_) {
    // The two ranges may overlap, which memcpy does not allow.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
  }
  end_ -= begin_;
  begin_ = 0;
}

std::span<const uint8_t> Link::fill(size_t n, int timeout_ms) {
  // After this the buffer holds at least n octets with the unread ones in front, so the recv below
  // always has room; a zero-length recv would look like end of stream. With 10 unread and n =
  // 100000, the first recv may take 99990.
  if (end_ - begin_ < n) make_room(std::max(n, kBufferSize));
  std::optional<Clock::time_point> deadline;  // taken at the first wait
  while (end_ - begin_ < n && fd_ >= 0) {
    if (timeout_ms >= 0) {
      // One deadline covers all the receives of this call, so a peer sending octet by octet cannot
      // extend it.
      if (!deadline) deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
      if (wait_readable(RemainingMs(*deadline)) != Ready::kData) break;
    }
    const ssize_t r = recv(fd_, buffer_.get() + end_, size_ - end_, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == ECONNRESET) reset_ = true;
    if (r <= 0) break;
    end_ += static_cast<size_t>(r);
  }
  return unread();
}

size_t Link::read_upto(uint8_t* into, size_t n, int timeout_ms) {
  const std::span<const uint8_t> got = fill(n, timeout_ms);
  const size_t taken = std::min(n, got.size());
  if (taken != 0) std::memcpy(into, got.data(), taken);  // the buffer may not exist yet
  consume(taken);
  return taken;
}

bool Link::write_all(std::span<const uint8_t> octets) {
  size_t sent = 0;
  while (sent < octets.size() && fd_ >= 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    const ssize_t r = send(fd_, octets.data() + sent, octets.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    // An expired send time-out also ends here, possibly after part of the octets has gone out. The
    // limit applies to each send, not to the whole call.
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return sent == octets.size();
}

void Link::drain(int timeout_ms) {
  // Octets already buffered are dropped too, not just those still to come.
  begin_ = end_ = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t sink[256];
  while (fd_ >= 0 && wait_readable(timeout_ms < 0 ? -1 : RemainingMs(deadline)) == Ready::kData) {
    const ssize_t r = recv(fd_, sink, sizeof sink, 0);
    if (r < 0 && errno == ECONNRESET) reset_ = true;
    if (r == 0 || (r < 0 && errno != EINTR)) return;
  }
}

void Link::wait_closed(int timeout_ms) { drain(timeout_ms); }

// A clean end: our end of stream first, then whatever the peer still sends
// until it closes, so that closing never resets an answer not yet read.
void Link::close() {
  if (fd_ < 0) return;
  shutdown(fd_, SHUT_WR);
  drain(kDrainMs);
  links_.remove(fd_);
  ::close(fd_);
  // Makes a second close do nothing and ends the loops that test fd_ >= 0.
  fd_ = -1;
}

}  // namespace sim::net
