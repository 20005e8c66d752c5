/*
 * Shares one connection between threads: senders take turns through the send lock, and readers
 * through receive_mutex_ over one buffer whose unread octets lie between begin_ and end_. receive
 * copies octets out, while lend hands out the buffer itself and blocks further reads until settle
 * says how much was used. close takes neither lock, so it can run while a reader is blocked.
 */
#include "cindral/connection.h"

#include "os/timeouts.h"

#include <algorithm>
#include <cstring>
#include <new>

_Cindral_Transport_ListeningPoint::~_Cindral_Transport_ListeningPoint() = default;

void _Cindral_Transport_ListeningPoint::release() {
  // The acquire half lets the deleting thread see what other holders wrote before they let go.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// The depth changes only under the send lock: a plain load and store, no
// locked step of its own. (A connection without a send lock is closed from
// the start and sends nothing.)
void _Cindral_Transport_ListeningPoint::lock_send() {
  send_mutex_.lock();
  send_depth_.store(send_depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool _Cindral_Transport_ListeningPoint::lock_send_until(Deadline deadline) {
  const qzStatus locked = send_mutex_.lock_within(qzMsUntil(deadline));
  // An abandoned mutex counts as taken, so unlock_send is owed for it too. On false nothing is
  // held.
  if (locked != QZ_OK && locked != QZ_MUTEX_ABANDONED) return false;
  send_depth_.store(send_depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  return true;
}

void _Cindral_Transport_ListeningPoint::unlock_send() {
  send_depth_.store(send_depth_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
  send_mutex_.unlock();
}

// The caller must hold the send lock, which is released here even for a null stream. The stream is
// flushed and deleted first, while no other sender can get in.
bool _Cindral_Transport_ListeningPoint::finish_out_stream(CDR::OutStream* stream) {
  const bool flushed = stream != nullptr && stream->flush();
  delete stream;
  unlock_send();
  return flushed;
}

void _Cindral_Transport_ListeningPoint::close() {
  // The exchange lets only the first caller through, so shut_down and on_close run once.
  if (closed_.exchange(true, std::memory_order_acq_rel)) return;
  // A reader blocked on the connection wakes now, and nothing more is sent.
  shut_down();
  on_close();
}

_Cindral_Transport_ListeningPoint::Received _Cindral_Transport_ListeningPoint::receive(uint8_t* into,
                                                                                      uint32_t maximum,
                                                                                      uint32_t minimum,
                                                                                      Deadline deadline,
                                                                                      std::chrono::milliseconds patience) {
  Received out;
  bool waited = false;
  // At least one octet is asked for, but never more than fit: a maximum of 0 makes minimum 0 and
  // skips the loop.
  minimum = std::min(std::max<uint32_t>(minimum, 1), maximum);
  std::lock_guard<std::mutex> hold(receive_mutex_);
  // A refill now would overwrite octets that the borrower is still reading.
  if (lent_) return out;
  while (out.count < minimum) {
    if (begin_ < end_) {
      const uint32_t take = std::min(end_ - begin_, maximum - out.count);
      std::memcpy(into + out.count, buffer_.get() + begin_, take);
      begin_ += take;
      out.count += take;
      continue;
    }
    // Checked only when the buffer is empty, so octets that already arrived are still delivered
    // after close.
    if (closed()) break;
    // Patience starts at the first wait and shortens the deadline once; later waits share what is
    // left. The maximum value means no such limit.
    if (!waited && patience != std::chrono::milliseconds::max()) deadline = std::min(deadline, Clock::now() + patience);
    waited = true;
    // A large read goes straight to its destination; a small one fills the
    // buffer with whatever the peer has, to serve the reads that follow.
    const uint32_t wanted = maximum - out.count;
    if (buffer_ == nullptr && wanted < kReceiveBufferSize)
      buffer_.reset(new (std::nothrow) uint8_t[kReceiveBufferSize]);
    const bool direct = wanted >= kReceiveBufferSize || buffer_ == nullptr;
    const Raw got = direct ? receive_some(into + out.count, wanted, deadline)
                           : receive_some(buffer_.get(), kReceiveBufferSize, deadline);
    // Octets gathered so far are still returned, so the caller must compare count with the minimum
    // it needs.
    if (got.count <= 0) {
      out.timed_out = got.timed_out;
      break;
    }
    if (direct) {
      out.count += uint32_t(got.count);
    } else {
      begin_ = 0;
      end_ = uint32_t(got.count);
    }
  }
  return out;
}

_Cindral_Transport_ListeningPoint::View _Cindral_Transport_ListeningPoint::lend(uint32_t minimum, Deadline deadline,
                                                                                std::chrono::milliseconds patience) {
  View out;
  std::lock_guard<std::mutex> hold(receive_mutex_);
  if (lent_) return out;
  if (buffer_ == nullptr) buffer_.reset(new (std::nothrow) uint8_t[kReceiveBufferSize]);
  if (buffer_ == nullptr) return out;
  // A view cannot be larger than the buffer, so a bigger minimum is cut down to its size.
  minimum = std::min(std::max<uint32_t>(minimum, 1), kReceiveBufferSize);
  bool waited = false;
  while (end_ - begin_ < minimum && !closed()) {
    // Room for the rest behind what is unread; moved to the front only when
    // it would not fit.
    if (begin_ == end_) {
      begin_ = end_ = 0;
    } else if (kReceiveBufferSize - begin_ < minimum) {
      std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (!waited && patience != std::chrono::milliseconds::max()) deadline = std::min(deadline, Clock::now() + patience);
    waited = true;
    // There is room behind end_: fewer than minimum octets are unread, and minimum fits from
    // begin_ on.
    const Raw got = receive_some(buffer_.get() + end_, kReceiveBufferSize - end_, deadline);
    if (got.count <= 0) {
      out.timed_out = got.timed_out;
      break;
    }
    end_ += uint32_t(got.count);
  }
  // With nothing to lend, lent_ stays false and no settle is owed. Otherwise even fewer octets
  // than minimum are lent after a timeout or close.
  if (begin_ == end_) return out;
  lent_ = true;
  out.octets = buffer_.get() + begin_;
  out.count = end_ - begin_;
  return out;
}

void _Cindral_Transport_ListeningPoint::settle(uint32_t used) {
  std::lock_guard<std::mutex> hold(receive_mutex_);
  // Unused octets stay for the next read; a count beyond the view is cut to its end.
  begin_ += std::min(used, end_ - begin_);
  lent_ = false;
}

uint32_t _Cindral_Transport_ListeningPoint::buffered() {
  // Waits for a receive in progress, which keeps this mutex through its blocking reads.
  std::lock_guard<std::mutex> hold(receive_mutex_);
  return end_ - begin_;
}

void _Cindral_Transport_ListeningPoint::set_foreign_frames(std::shared_ptr<_Cindral_ForeignFrames> frames) {
  std::lock_guard<std::mutex> hold(frames_mutex_);
  // The old frames move into the parameter, which outlives the lock, so they are not destroyed
  // under frames_mutex_.
  frames_.swap(frames);
}

std::shared_ptr<_Cindral_ForeignFrames> _Cindral_Transport_ListeningPoint::foreign_frames() {
  std::lock_guard<std::mutex> hold(frames_mutex_);
  // The returned copy keeps the frames alive even if they are replaced meanwhile.
  return frames_;
}
