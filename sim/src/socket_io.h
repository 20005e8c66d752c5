// Loopback sockets for the simulated scanner. Every bounded wait also watches
// the scanner's stop event, and stopping shuts every connection down, so
// stopping never waits on a silent peer.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace sim::net {

// A listening TCP socket on host:port (port 0: ephemeral). -1 on failure,
// with the reason in `error`; `bound` receives the port in use.
int Listen(const std::string& host, uint16_t port, uint16_t& bound, std::string& error);

// A listening Unix-domain stream socket at `path`; -1 on failure, with the
// reason in `error`.
int ListenUnix(const std::string& path, std::string& error);

// The next connection, or -1 once the stop event is set or on failure.
int Accept(int listen_fd, int stop_fd);

// The scanner's open connections. Stopping shuts each one down, so a
// receive blocked on it returns at once; a connection leaves before its
// socket is closed, so no other socket is ever shut down by mistake.
class Links {
 public:
  void add(int fd);
  void remove(int fd);
  // Shuts down every connection, now and as it is added until reopen.
  void shut_all();
  void reopen();

 private:
  std::mutex mutex_;
  std::vector<int> fds_;
  bool stopped_ = false;
};

// One connection. Each receive takes whatever has arrived, up to the room in
// the connection's buffer, so a message sent in one piece is received once;
// octets past what a read asked for stay in the buffer for the next read. A
// negative time-out waits without limit, in the receive itself (the scanner's
// stop shuts the connection down to end it); a bounded wait polls the socket
// and the stop event first.
class Link {
 public:
  Link(int fd, int stop_fd, Links& links);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // The unread octets, at least n of them unless the stream ended, failed,
  // stopped or timed out first. They stay unread (and where they are) until
  // consume() or the next fill that needs more than they are.
  std::span<const uint8_t> fill(size_t n, int timeout_ms);
  // Moves the unread octets to the front of a buffer of at least n octets:
  // until the next consume, fills of up to n octets leave them where they
  // are, so views into them stay valid.
  void make_room(size_t n) {
    if (size_ < n || begin_ != end_) return move_to_front(n);
    begin_ = end_ = 0;  // nothing unread: the usual case between messages
  }
  // The unread octets that have arrived, without waiting for more.
  std::span<const uint8_t> unread() const { return {buffer_.get() + begin_, end_ - begin_}; }
  // Marks the first n unread octets read.
  void consume(size_t n) { begin_ += std::min(n, end_ - begin_); }
  // Up to n octets until end of stream, stop or time-out; the count read.
  size_t read_upto(uint8_t* into, size_t n, int timeout_ms);
  bool write_all(std::span<const uint8_t> octets);
  // Discards what arrives until the peer closes, the scanner stops or
  // `timeout_ms` has passed.
  void wait_closed(int timeout_ms);
  // Ends the connection with a clean end of stream.
  void close();
  // The host reset the connection (an abortive close), where it did not end it.
  bool was_reset() const { return reset_; }

 private:
  enum class Ready { kData, kTimeout, kStop };
  void move_to_front(size_t n);
  Ready wait_readable(int timeout_ms);
  void drain(int timeout_ms);

  int fd_;
  int stop_fd_;
  Links& links_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t size_ = 0;   // of the buffer
  size_t begin_ = 0;  // unread octets of the buffer: [begin_, end_)
  size_t end_ = 0;
  bool reset_ = false;
};

}  // namespace sim::net
