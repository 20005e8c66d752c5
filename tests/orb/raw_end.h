// A test's own end of a stream socket, to speak raw octets to a server:
// every read is bounded, and the end of the stream can be told from a
// silence. It does not own the descriptor.
#pragma once
#include "wire_bytes.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

class RawEnd {
 public:
  explicit RawEnd(int fd) : fd_(fd) {}

  void Send(const wire::Bytes& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  void StopSending() { shutdown(fd_, SHUT_WR); }
  // Exactly `count` octets, or what came before the peer ended or went silent.
  wire::Bytes Read(size_t count, int timeout_ms = 3000) {
    wire::Bytes got(count);
    size_t have = 0;
    while (have < count) {
      pollfd one{fd_, POLLIN, 0};
      if (poll(&one, 1, timeout_ms) != 1) break;
      const ssize_t n = recv(fd_, got.data() + have, count - have, 0);
      if (n <= 0) break;
      have += size_t(n);
    }
    got.resize(have);
    return got;
  }
  // Whether the server closed its end, with nothing more sent.
  bool Ended(int timeout_ms = 3000) {
    pollfd one{fd_, POLLIN, 0};
    uint8_t octet = 0;
    if (poll(&one, 1, timeout_ms) != 1) return false;
    const ssize_t n = recv(fd_, &octet, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);  // unread octets turn the close into a reset
  }
  // Whether nothing arrives for a while.
  bool Silent(int timeout_ms = 300) {
    pollfd one{fd_, POLLIN, 0};
    return poll(&one, 1, timeout_ms) == 0;
  }

 protected:
  int fd_;
};
