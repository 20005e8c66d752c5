// The USB flavour of the GIOP message streams. Input is read in place in
// the connection's receive buffer. Output is
// written in the device's transfer buffer, one bulk write a flush, and a
// message whose stream still holds the buffer at its end writes zero
// octets: so every message sent on USB ends with a zero-length transfer.
#pragma once
#include "giop/transport_stream.h"

#include <cstdint>

namespace UsbIOP {
class RawDevice;
}

namespace UsbIOP_Transport {

class ListeningPoint;

class InStream : public GIOP_Transport::ConnectionInStream {
 public:
  explicit InStream(ListeningPoint* connection);  // holds a reference
};

class OutStream : public GIOP_Transport::OutStream {
 public:
  explicit OutStream(ListeningPoint* connection);  // its owner
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Writes what is buffered, the remainder again after a short write; a
  // write of nothing fails the flush. Then takes a fresh transfer buffer.
  bool flush() override;
  // Takes the device's transfer buffer; without one every write fails.
  void begin_message() override;
  // The zero-length write that ends the message, which also gives the
  // transfer buffer back.
  void end_message() override;

 private:
  bool take_buffer();
  // Writes `length` buffered octets and gives the transfer buffer back.
  bool write_out(uint32_t length);

  ListeningPoint* connection_;
  UsbIOP::RawDevice* device_;  // the connection's; null without one
  bool holds_buffer_ = false;
};

}  // namespace UsbIOP_Transport
