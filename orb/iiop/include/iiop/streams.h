// The TCP flavour of the GIOP message streams: reads and writes on one
// connection's socket. A read waits for the peer at most the read time-out
// (210 s unless set otherwise), so a silent device is a failed read, never a
// hang.
#pragma once
#include "giop/transport_stream.h"
#include "os/event_set.h"
#include "os/net.h"

#include <cstdint>

namespace IIOP_Transport {

constexpr uint16_t kStreamCapacity = 4096;
constexpr uint32_t kDefaultReadTimeoutMs = 210000;

// The process-wide bound on one read from a peer; tests shorten it.
uint32_t read_timeout_ms();
void set_read_timeout_ms(uint32_t milliseconds);

class InStream : public GIOP_Transport::InStream {
 public:
  explicit InStream(qzNetSocket* socket);  // not owned
  ~InStream() override;
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  int32_t read(uint8_t* into, uint32_t maximum, uint32_t minimum) override;
  // Whether the last read ended because the time-out passed.
  bool timed_out() const { return timed_out_; }

 private:
  qzNetSocket* socket_;
  qzNetEventSet* readable_ = nullptr;
  bool timed_out_ = false;
};

class OutStream : public GIOP_Transport::OutStream {
 public:
  explicit OutStream(qzNetSocket* socket);  // not owned
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Sends the buffered octets in pieces of the piece size; a piece that
  // cannot be sent whole fails the flush.
  bool flush() override;

 private:
  qzNetSocket* socket_;
  uint8_t storage_[kStreamCapacity];
};

}  // namespace IIOP_Transport
