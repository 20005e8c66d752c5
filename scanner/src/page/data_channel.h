// The data channel: the octets a scanner pushes while it scans a page, read
// raw from the connection its scan proxy is bound to. Kept behind this small
// interface so that the image reader does not depend on how the connection
// buffers or which transport carries it.
#pragma once
#include <chrono>
#include <cstdint>

class DataChannel {
 public:
  using Clock = std::chrono::steady_clock;
  struct Arrival {
    uint32_t count = 0;
    bool timed_out = false;  // nothing came before the deadline
  };

  virtual ~DataChannel() = default;
  // What has arrived, 1 to `count` octets into `into`, waiting for it no
  // later than `deadline`; none when the deadline passed or the channel
  // failed or closed. How long a packet may take is the reader's to say.
  virtual Arrival Receive(uint8_t* into, uint32_t count, Clock::time_point deadline) = 0;
};
