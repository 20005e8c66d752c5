#include "usb/streams.h"

#include "usb/connection.h"
#include "usb_device.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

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
  const bool ok = write_out(std::exchange(length_, 0));
  return take_buffer() && ok;
}

namespace {

// What a write reports as written: a failure, nothing at all, or more than
// was asked is none.
uint32_t written_of(ssize_t put, uint32_t asked) { return put > 0 && put <= ssize_t(asked) ? uint32_t(put) : 0; }

}  // namespace

bool OutStream::write_out(uint32_t length) {
  const uint32_t written = connection_->closed() ? 0 : written_of(device_->transfer(buffer_, length), length);
  const uint32_t left = length - written;
  // A short write's rest is copied while the buffer is still ours: once it
  // goes back, another message may be written into it.
  std::unique_ptr<uint8_t[]> rest;
  if (written > 0 && left > 0) {
    rest.reset(new (std::nothrow) uint8_t[left]);
    if (rest != nullptr) std::memcpy(rest.get(), buffer_ + written, left);
  }
  device_->free_buffer();
  holds_buffer_ = false;
  if (left == 0) return true;
  if (rest == nullptr) return false;  // nothing written, or no memory for the copy: the message fails
  // The buffer is no longer ours to give back: the rest goes out without a loan.
  for (uint32_t at = 0; at < left;) {
    const uint32_t put = written_of(device_->transfer(rest.get() + at, left - at), left - at);
    if (put == 0) return false;
    at += put;
  }
  return true;
}

}  // namespace UsbIOP_Transport
