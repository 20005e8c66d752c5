#include "usb/streams.h"

#include "usb/connection.h"
#include "usb_device.h"

#include <cstring>

namespace UsbIOP_Transport {

InStream::InStream(ListeningPoint* connection) : GIOP_Transport::ConnectionInStream(connection) {}

OutStream::OutStream(ListeningPoint* connection)
    : GIOP_Transport::OutStream(0, 0, nullptr), connection_(connection), device_(connection->device()) {}

void OutStream::begin_message() {
  GIOP_Transport::OutStream::begin_message();
  take_buffer();
}

void OutStream::end_message() {
  if (!holds_buffer_) return;
  holds_buffer_ = false;
  device_->write(buffer_, 0);
}

bool OutStream::take_buffer() {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  holds_buffer_ = device_ != nullptr && device_->allocate_buffer(&buffer, &size);
  buffer_ = holds_buffer_ ? buffer : nullptr;
  capacity_ = holds_buffer_ ? size : 0;
  return holds_buffer_;
}

bool OutStream::flush() {
  if (buffer_ == nullptr || capacity_ == 0) return false;
  if (length_ == 0) return true;
  const uint8_t* from = buffer_;
  uint32_t left = length_;
  length_ = 0;
  bool ok = !connection_->closed();
  while (ok && left > 0) {
    // Every write gives the transfer buffer back.
    const ssize_t put = device_->write(from, left);
    const uint32_t written = put > 0 && put <= ssize_t(left) ? uint32_t(put) : 0;
    ok = written > 0;
    holds_buffer_ = false;
    left = ok ? left - written : 0;
    if (ok && left > 0 && from == buffer_) {
      // The rest goes out of a copy of our own: the buffer is no longer ours.
      remainder_.assign(from + written, from + written + left);
      from = remainder_.data();
    } else if (ok && left > 0) {
      from += written;
    }
  }
  remainder_.clear();
  return take_buffer() && ok;
}

}  // namespace UsbIOP_Transport
