// What a device's pending bulk-in transfer brought and reads have not yet
// taken. One transfer at a time lands in the buffer, and only once the last
// one has been taken whole, so no octet is read twice or lost; its size is
// a whole number of the endpoint's packets. An eventfd polls readable while
// anything is held (octets, a zero-length transfer or a failure), so a
// waiter learns of a transfer that another thread completed.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

class BulkInBuffer {
 public:
  // The largest read: whole packets, enough for a scan band.
  static constexpr size_t kMostOctets = 64 * 1024;

  // Room for as many whole packets as fit in kMostOctets (one at least).
  explicit BulkInBuffer(size_t packet_size);
  ~BulkInBuffer();
  BulkInBuffer(const BulkInBuffer&) = delete;
  BulkInBuffer& operator=(const BulkInBuffer&) = delete;

  // False when the buffer or the eventfd could not be had.
  bool usable() const { return buffer_ != nullptr && ready_fd_ >= 0; }
  // Polls readable while something is held.
  int descriptor() const { return ready_fd_; }
  size_t capacity() const { return capacity_; }

  // The buffer for the next transfer, which is then pending; null while
  // something is held or a transfer is pending already.
  uint8_t* start_transfer();
  // The pending transfer's end: `length` octets (0: a zero-length
  // transfer), or with none, `error` (an errno value; 0 for none).
  void complete(size_t length, int error);

  bool pending() const;
  bool holding() const;
  // Takes up to `count` (> 0) of what is held: the count taken, 0 for a zero-length
  // transfer, or -1 with errno for a failed one; -1 with EAGAIN when nothing
  // is held. Once all is taken the next transfer may start.
  ssize_t take(void* into, size_t count);

 private:
  void set_ready(bool ready);  // the mutex is held

  const size_t capacity_;
  const std::unique_ptr<uint8_t[]> buffer_;
  const int ready_fd_;
  mutable std::mutex mutex_;  // everything below
  bool pending_ = false;
  bool holding_ = false;
  size_t at_ = 0;
  size_t end_ = 0;
  int error_ = 0;
};

}  // namespace platform
