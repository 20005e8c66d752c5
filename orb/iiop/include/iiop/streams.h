// The TCP flavour of the GIOP message streams, on one connection. A read
// waits for the peer at most the device read time-out (210 s unless set
// otherwise), so a silent device is a failed read, never a hang.
#pragma once
#include "giop/transport_stream.h"
#include "os/net.h"
#include "os/timeouts.h"

#include <cstdint>

namespace IIOP_Transport {

class ListeningPoint;

constexpr uint16_t kStreamCapacity = 4096;
constexpr uint32_t kDefaultReadTimeoutMs = kDeviceReadTimeoutMs;

// The device read time-out (qzTimeout::DeviceRead).
uint32_t read_timeout_ms();
void set_read_timeout_ms(uint32_t milliseconds);

class InStream : public GIOP_Transport::ConnectionInStream {
 public:
  explicit InStream(ListeningPoint* connection);  // holds a reference
};

class OutStream : public GIOP_Transport::OutStream {
 public:
  explicit OutStream(ListeningPoint* connection);  // its owner
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Sends the buffered octets in pieces of the piece size; a piece that
  // cannot be sent whole by the message's deadline fails the flush and
  // closes the connection.
  bool flush() override;

 private:
  ListeningPoint* connection_;
  qzNetSocket* socket_;
  uint8_t storage_[kStreamCapacity];
};

}  // namespace IIOP_Transport
