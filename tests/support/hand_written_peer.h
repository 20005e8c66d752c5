// A peer of the broker played by hand on loopback: it listens on an
// ephemeral port and acts out a script on a thread of its own, with plain
// sockets, so a test can make it misbehave in ways a real device might.
#pragma once
#include "wire_bytes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class HandWrittenPeer {
 public:
  using Bytes = wire::Bytes;
  using Serve = std::function<void(HandWrittenPeer&)>;
  // The answer to one request, by its id.
  using Script = std::function<Bytes(uint32_t request_id)>;

  // One Request as it came: its id and its octets (up to the next Request).
  struct Request {
    uint32_t id = 0;
    Bytes octets;
    bool mentions(const std::string& text) const;
  };

  // Listens with this backlog and runs `serve` until it returns.
  explicit HandWrittenPeer(Serve serve, int backlog = 4);
  // Accepts one connection, reads one Request, sends `script(id)` and keeps
  // the connection until the client lets it go.
  explicit HandWrittenPeer(Script script);
  // Tells the script to stop waiting, then waits for it.
  ~HandWrittenPeer();
  HandWrittenPeer(const HandWrittenPeer&) = delete;
  HandWrittenPeer& operator=(const HandWrittenPeer&) = delete;

  uint16_t port() const { return port_; }
  int listener() const { return listener_; }
  // Connections accepted so far.
  int accepts() const { return accepts_.load(); }

  // For scripts. Every wait ends early once the peer is stopping.
  // An accepted connection, or -1.
  int Accept(int wait_ms = 3000);
  // Reads until `count` Requests have come (or the wait ends); those that came.
  std::vector<Request> ReadRequests(int fd, size_t count, int wait_ms = 3000);
  bool Send(int fd, const Bytes& octets);
  // Sleeps, unless the peer is stopping; false when it is.
  bool Pause(int ms);
  // Keeps the connection until the client closes it or the peer stops, then closes it.
  void Drain(int fd);

 private:
  void Start(Serve serve, int backlog);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepts_{0};
  Bytes pending_;  // octets read past the last whole Request
  std::thread thread_;
};
