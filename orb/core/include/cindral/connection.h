// One connection to one peer, and the one owner of everything it holds: the
// transport's endpoint, the send lock and the receive buffer. It is
// counted: the transport's list, every client on it and every stream
// reading or writing it hold a reference, and the endpoint is closed with
// the last one. `close` only shuts the connection down, so a thread still
// sending or reading on it fails at once instead of touching freed state.
//
// Reading goes through the receive buffer: a receive takes what the peer
// has, up to the buffer's size; what a reader did not ask for stays for the
// next one (the next reply, or a page's data channel), so nothing that
// follows a message is lost. Who reads when is the business of the layer
// above: a GIOP connection (giop/connection.h) keeps the calls awaiting a
// Reply and the read role.
#pragma once
#include "cdr/cdr_stream.h"
#include "cindral/counted.h"
#include "os/mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class _Cindral_Transport_ListeningPoint;

// Frames of the layer above that share a connection with broker messages (a
// scanner's data channel): a reader about to read a message offers them the
// octets first when they do not begin as a message does ("GIOP").
class _Cindral_ForeignFrames {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  virtual ~_Cindral_ForeignFrames() = default;
  // Reads one frame of its own off `connection`, waiting no later than
  // `deadline`; false when the octets there are none of its frames: the
  // connection is out of step.
  virtual bool pass(_Cindral_Transport_ListeningPoint& connection, Deadline deadline) = 0;
};

class _Cindral_Transport_ListeningPoint {
 public:
  using Clock = std::chrono::steady_clock;
  using Deadline = Clock::time_point;

  // What a receive brought: `count` octets, fewer than asked for when the
  // peer ended or failed, the deadline passed (`timed_out`) or the
  // connection was closed.
  struct Received {
    uint32_t count = 0;
    bool timed_out = false;
  };

  // No references yet: the transport that makes it takes the first. A
  // connection whose send lock could not be made is closed from the start:
  // its messages would not be kept apart.
  _Cindral_Transport_ListeningPoint() = default;
  virtual ~_Cindral_Transport_ListeningPoint();
  _Cindral_Transport_ListeningPoint(const _Cindral_Transport_ListeningPoint&) = delete;
  _Cindral_Transport_ListeningPoint& operator=(const _Cindral_Transport_ListeningPoint&) = delete;

  void add_ref() { count_.fetch_add(1, std::memory_order_relaxed); }
  // The last release deletes the connection and closes its endpoint.
  void release();
  int32_t references() const { return count_.load(std::memory_order_relaxed); }

  // The send lock keeps the octets of one message together.
  virtual void lock_send();
  virtual void unlock_send();
  // The send lock, waiting for it only until `deadline`: false, with nothing
  // held, when another sender still holds it then.
  bool lock_send_until(Deadline deadline);
  // Send locks held and not yet given back (nested holds count each).
  int32_t send_depth() const { return send_depth_.load(std::memory_order_relaxed); }

  // A new stream reading from the peer through the receive buffer, or null
  // once closed; it holds a reference on the connection. Given back
  // through delete_in_stream.
  virtual CDR::InStream* new_in_stream() = 0;
  virtual void delete_in_stream(CDR::InStream* stream) { delete stream; }
  // Takes the send lock, then makes a stream writing to the peer; without a
  // stream the lock is given back and the result is null.
  virtual CDR::OutStream* new_out_stream() = 0;
  // Flushes the stream, deletes it and gives back the send lock. false when
  // there was no stream or the flush failed: the message did not go out whole.
  virtual bool finish_out_stream(CDR::OutStream* stream);

  // Shuts the connection down for good: blocked and later reads and writes
  // fail, and the layer above learns of it (on_close). Safe from any
  // thread, any number of times.
  void close();
  bool closed() const { return closed_.load(std::memory_order_acquire); }

  // At least `minimum` and at most `maximum` octets, buffered ones first;
  // the wait for more ends at `deadline`, and no later than `patience` after
  // it began (counted only when the buffer cannot serve the read, so a read
  // from the buffer costs no clock).
  Received receive(uint8_t* into, uint32_t maximum, uint32_t minimum, Deadline deadline,
                   std::chrono::milliseconds patience = std::chrono::milliseconds::max());
  // The unread octets where they lie in the receive buffer, at least
  // `minimum` of them (no more than the buffer holds) once they have come,
  // waiting as `receive` does. The view stays valid and unchanged until it
  // is settled; until then every other receive and loan fails, so only the
  // one reader of the connection (the holder of the read role, or a
  // server's reader) borrows. A view with no octets is not lent.
  struct View {
    const uint8_t* octets = nullptr;
    uint32_t count = 0;
    bool timed_out = false;
  };
  View lend(uint32_t minimum, Deadline deadline, std::chrono::milliseconds patience = std::chrono::milliseconds::max());
  // Ends a loan: the first `used` octets of the view have been read, the
  // rest stay for the next reader.
  void settle(uint32_t used);
  // Octets received and not read yet: a reader finds them without waiting
  // for the peer (a server serves them before it waits on the endpoint again).
  uint32_t buffered();

  // The layer above's frames on this connection, if any (see above).
  void set_foreign_frames(std::shared_ptr<_Cindral_ForeignFrames> frames);
  std::shared_ptr<_Cindral_ForeignFrames> foreign_frames();

 protected:
  // What one raw receive from the peer gave.
  struct Raw {
    int32_t count = 0;  // > 0 octets; 0 the end of the stream; < 0 a failure
    bool timed_out = false;
  };
  // One receive of at most `maximum` octets, waiting at most until `deadline`.
  virtual Raw receive_some(uint8_t* into, uint32_t maximum, Deadline deadline) = 0;
  // Makes blocked and later transfers on the endpoint fail at once.
  virtual void shut_down() = 0;
  // What the layer above does once, as the connection closes: after the
  // closed flag is set and the endpoint shut down.
  virtual void on_close() {}

 private:
  static constexpr uint32_t kReceiveBufferSize = 64 * 1024;

  TVM_Mutex send_mutex_;
  std::atomic<int32_t> count_{0};
  std::atomic<int32_t> send_depth_{0};
  std::atomic<bool> closed_{!send_mutex_.created()};

  std::mutex receive_mutex_;  // one receive at a time; guards the buffer
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t begin_ = 0;  // unread octets are [begin_, end_)
  uint32_t end_ = 0;
  bool lent_ = false;  // a view of [begin_, end_) is out

  std::mutex frames_mutex_;
  std::shared_ptr<_Cindral_ForeignFrames> frames_;
};
