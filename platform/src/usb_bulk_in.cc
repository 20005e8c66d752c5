/*
 * Passes one transfer at a time from the thread that completes it to the reader. The state goes
 * from idle to pending in start_transfer, to holding in complete, and back to idle once take has
 * drained it, all under one mutex.
 */
#include "usb_bulk_in.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace platform {

namespace {

size_t WholePackets(size_t packet_size) {
  // A size of 0 counts as 1, so the division holds. 512 gives 128 packets, 65536 octets; 1000
  // gives 65 packets, 65000 octets.
  packet_size = std::max<size_t>(packet_size, 1);
  return std::max<size_t>(BulkInBuffer::kMostOctets / packet_size, 1) * packet_size;
}

}  // namespace

BulkInBuffer::BulkInBuffer(size_t packet_size)
    : capacity_(WholePackets(packet_size)),
      buffer_(new (std::nothrow) uint8_t[capacity_]),
      ready_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

BulkInBuffer::~BulkInBuffer() {
  if (ready_fd_ >= 0) close(ready_fd_);
}

void BulkInBuffer::set_ready(bool ready) {
  if (ready) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(ready_fd_, &one, sizeof one);
  } else {
    uint64_t count = 0;
    // One read resets the eventfd's whole count to zero, and being non-blocking it returns at once
    // even if the count is zero already.
    [[maybe_unused]] const ssize_t taken = read(ready_fd_, &count, sizeof count);
  }
}

uint8_t* BulkInBuffer::start_transfer() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!usable() || pending_ || holding_) return nullptr;
  pending_ = true;
  return buffer_.get();
}

void BulkInBuffer::complete(size_t length, int error) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!pending_) return;
  pending_ = false;
  holding_ = true;
  at_ = 0;
  end_ = std::min(length, capacity_);
  error_ = end_ > 0 ? 0 : error;  // octets that came are given first
  set_ready(true);
}

bool BulkInBuffer::pending() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return pending_;
}

bool BulkInBuffer::holding() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return holding_;
}

ssize_t BulkInBuffer::take(void* into, size_t count) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!holding_) {
    errno = EAGAIN;
    return -1;
  }
  // With 512 octets held, a take of 500 leaves 12 and stays holding; the next returns those 12 and
  // releases the buffer.
  const size_t taken = std::min(count, end_ - at_);
  if (taken > 0) std::memcpy(into, buffer_.get() + at_, taken);
  at_ += taken;
  if (at_ < end_) return ssize_t(taken);
  holding_ = false;
  set_ready(false);
  // The hold is already released here, so a failure is reported once and the next transfer can
  // start.
  if (end_ == 0 && error_ != 0) {
    errno = error_;
    return -1;
  }
  return ssize_t(taken);
}

}  // namespace platform
