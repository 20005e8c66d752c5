// A data channel over one end of a socket pair, and the scanner's end that
// pushes a page's octets into the other on a thread of its own, then
// closes, keeps quiet or just ends as the push says.
#pragma once
#include "data_channel.h"

#include "sim/scanner.h"

#include <thread>

class SocketChannel : public DataChannel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override;
  bool Read(uint8_t* into, uint32_t count, uint32_t timeout_ms) override;
  uint64_t octets_read() const { return read_; }

 private:
  int fd_;
  uint64_t read_ = 0;
};

class PagePeer {
 public:
  // Pushes `push` into the pair; the host's end is channel().
  explicit PagePeer(sim::PagePush push);
  ~PagePeer();
  SocketChannel& channel() { return *channel_; }

 private:
  int device_fd_ = -1;
  std::unique_ptr<SocketChannel> channel_;
  std::thread writer_;
};
