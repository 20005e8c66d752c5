#include "iiop/streams.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/socket.h>

namespace IIOP_Transport {

namespace {

std::atomic<uint32_t> read_timeout{kDefaultReadTimeoutMs};

using Clock = std::chrono::steady_clock;

qzNetTimeout time_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  const int64_t us = std::max<int64_t>(left.count(), 0);
  return qzNetTimeout{uint32_t(us / 1000000), uint32_t(us % 1000000)};
}

}  // namespace

uint32_t read_timeout_ms() { return read_timeout.load(); }
void set_read_timeout_ms(uint32_t milliseconds) { read_timeout.store(milliseconds); }

InStream::InStream(qzNetSocket* socket)
    : GIOP_Transport::InStream(kStreamCapacity), socket_(socket) {
  if (qzNetEventSetCreate(&readable_) != QZ_OK) return;
  if (qzNetEventSetAdd(readable_, socket_, QZ_EVENT_READ) != QZ_OK) qzNetEventSetDestroy(&readable_);
}

InStream::~InStream() {
  if (readable_ != nullptr) qzNetEventSetDestroy(&readable_);
}

// What is already there is taken without waiting; otherwise the wait for
// more is bounded by the read time-out, counted from the start of the read.
int32_t InStream::read(uint8_t* into, uint32_t maximum, uint32_t minimum) {
  timed_out_ = false;
  if (socket_ == nullptr || readable_ == nullptr || maximum == 0) return 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(read_timeout_ms());
  uint32_t got = 0;
  while (got < std::max<uint32_t>(minimum, 1)) {
    const int32_t n = qzNetRecv(socket_, into + got, maximum - got, MSG_DONTWAIT);
    if (n > 0) {
      got += uint32_t(n);
      continue;
    }
    if (n == 0 || qzStatus(n) != QZ_IN_PROGRESS) break;  // end of stream or a failure
    const qzNetTimeout left = time_left(deadline);
    if (qzNetEventSetWait(readable_, &left) != QZ_OK) {
      timed_out_ = true;
      break;
    }
  }
  return int32_t(got);
}

OutStream::OutStream(qzNetSocket* socket)
    : GIOP_Transport::OutStream(kStreamCapacity, kStreamCapacity, storage_), socket_(socket) {}

bool OutStream::flush() {
  const uint32_t piece = piece_size();
  uint32_t sent = 0;
  bool ok = socket_ != nullptr;
  while (ok && sent < length_) {
    const uint32_t step = std::min(piece, length_ - sent);
    ok = qzNetSend(socket_, buffer_ + sent, step, 0) == int32_t(step);
    sent += step;
  }
  length_ = 0;
  return ok;
}

}  // namespace IIOP_Transport
