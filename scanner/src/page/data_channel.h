// The data channel: the octets a scanner pushes while it scans a page, read
// raw from the connection its scan proxy is bound to. Kept behind this small
// interface so that the image reader does not depend on how the connection
// buffers or which transport carries it.
#pragma once
#include <cstdint>

class DataChannel {
 public:
  virtual ~DataChannel() = default;
  // Exactly `count` octets into `into`, waiting at most `timeout_ms` for each
  // arrival; false when the channel fails, closes or stays silent.
  virtual bool Read(uint8_t* into, uint32_t count, uint32_t timeout_ms) = 0;
};
