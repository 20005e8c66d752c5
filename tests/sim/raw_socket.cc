/*
 * Connects to a loopback port, moves raw octets with bounded waits, and builds or prints octet
 * strings for comparison. A failed connect leaves fd_ at -1, which the socket calls check before
 * using it. Reading and the two state probes wait in poll first, so a silent peer ends in a
 * time-out and not in a hang.
 */
#include "raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as an endless wait.
int Left(Clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return ms.count() > 0 ? static_cast<int>(ms.count()) : 0;
}

}  // namespace

RawSocket::RawSocket(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

RawSocket::~RawSocket() { close(); }

void RawSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawSocket::send(const std::vector<uint8_t>& octets) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < octets.size()) {
    // One call may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return where SIGPIPE would end the test.
    const ssize_t r = ::send(fd_, octets.data() + sent, octets.size() - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return sent == octets.size();
}

std::vector<uint8_t> RawSocket::read(size_t n, int timeout_ms) {
  // Fixed once, so octets trickling in do not extend the total wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  while (fd_ >= 0 && out.size() < n) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, Left(deadline)) <= 0) break;
    // Asks for no more than is still missing; what follows stays in the socket for the next read.
    const size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    const ssize_t r = recv(fd_, buf, want, 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

std::vector<uint8_t> RawSocket::read_to_end(int timeout_ms) {
  // The largest size_t is out of reach, so end of stream, an error or the time-out ends the read.
  return read(static_cast<size_t>(-1), timeout_ms);
}

bool RawSocket::closed_by_peer(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  if (fd_ < 0 || poll(&p, 1, timeout_ms) <= 0) return false;
  uint8_t octet;
  // Peeking leaves a waiting octet unread; 0 means end of stream.
  return recv(fd_, &octet, 1, MSG_PEEK) == 0;
}

bool RawSocket::silent_for(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  // End of stream also makes poll return 1, so a closed connection is not silent.
  return fd_ >= 0 && poll(&p, 1, timeout_ms) == 0;
}

std::vector<uint8_t> Octets(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

std::vector<uint8_t> Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

std::vector<uint8_t> Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

std::string Hex(const std::vector<uint8_t>& octets) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t o : octets) {
    // High half first: 0x5A gives "5A".
    s += kDigits[o >> 4];
    s += kDigits[o & 15];
  }
  return s;
}

}  // namespace simtest
