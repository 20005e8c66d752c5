// The USB flavour of the GIOP message streams. Input is read in place in
// the connection's receive buffer. Output is
// written in the device's transfer buffer, one bulk write a flush, and a
// stream that still holds the buffer when it goes writes zero octets: so
// every message sent on USB ends with a zero-length transfer.
#pragma once
#include "giop/transport_stream.h"

#include <cstdint>
#include <vector>

namespace UsbIOP_Transport {

class ListeningPoint;

class InStream : public GIOP_Transport::ConnectionInStream {
 public:
  explicit InStream(ListeningPoint* connection);  // holds a reference
};

class OutStream : public GIOP_Transport::OutStream {
 public:
  // Takes the device's transfer buffer; without one every write fails.
  explicit OutStream(ListeningPoint* connection);  // holds a reference
  // The zero-length write that ends the message, which also gives the
  // transfer buffer back.
  ~OutStream() override;
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // Writes what is buffered, the remainder again after a short write; a
  // write of nothing fails the flush. Then takes a fresh transfer buffer.
  bool flush() override;

 private:
  bool take_buffer();

  _Cindral_ConnectionRef connection_;
  int32_t handle_;
  bool holds_buffer_ = false;
  std::vector<uint8_t> remainder_;  // a short write's rest, once the buffer went back
};

}  // namespace UsbIOP_Transport
