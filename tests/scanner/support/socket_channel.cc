/*
 * Carries a page's octets over a local stream socket pair: a writer thread sends the push into one
 * end while the test reads the other through the channel. Each end has its own owner, which closes
 * it.
 */
#include "socket_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

SocketChannel::~SocketChannel() { close(fd_); }

bool SocketChannel::Read(uint8_t* into, uint32_t count, uint32_t timeout_ms) {
  uint32_t got = 0;
  // A stream may hand over fewer octets than asked for, so the loop gathers until `count` is met.
  // The timeout bounds each wait, not the whole read.
  while (got < count) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(timeout_ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = recv(fd_, into + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<uint32_t>(n);
    read_ += static_cast<uint64_t>(n);
  }
  return true;
}

PagePeer::PagePeer(sim::PagePush push) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
  channel_ = std::make_unique<SocketChannel>(fds[0]);
  device_fd_ = fds[1];
  writer_ = std::thread([this, push = std::move(push)] {
    size_t sent = 0;
    while (sent < push.octets.size()) {
      const ssize_t n = send(device_fd_, push.octets.data() + sent, push.octets.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    // Falling silent keeps the end open until the test is over.
    if (push.then != sim::PagePush::Then::kFallSilent) shutdown(device_fd_, SHUT_WR);
  });
}

PagePeer::~PagePeer() {
  // The host's end goes first, so a writer blocked on a full pair ends.
  channel_.reset();
  // The writer uses `device_fd_` until it ends, so the join comes before the close.
  writer_.join();
  close(device_fd_);
}
