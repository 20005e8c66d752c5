// The streams every GIOP message is written on and read from: a CDR stream
// bound to one message. A transport derives from them and supplies only the
// raw read and the raw write (flush).
#pragma once
#include "cdr/cdr_stream.h"
#include "cindral/connection.h"
#include "cindral/counted.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace GIOP_Transport {

class InStream : public CDR::InStream {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<InStream>(); }

  // The largest message size the broker accepts: a stated size above it is
  // refused before anything of the body is read.
  static constexpr uint32_t kMaxMessageSize = 16u << 20;

  // An empty stream reading through `read` into a buffer of its own of
  // `capacity` octets (0 when it cannot be had: every read then fails).
  explicit InStream(uint16_t capacity);

  // The message ends `size` octets after the current position (called right
  // after the size field). false, with the end left unknown, for a size
  // above kMaxMessageSize.
  bool set_limit(uint32_t size);
  void set_byte_order(int32_t flag) { CDR::InStream::set_byte_order(flag); }

  // Asks the transport for what is missing: with a known end, up to that
  // end or the capacity; without one, exactly what was asked for.
  bool refill(uint32_t count) override;
  std::optional<uint32_t> remaining() const final {
    if (!end_known()) return std::nullopt;
    return message_end_ - position();
  }

  // Reads at least `minimum` and at most `maximum` octets from the peer into
  // `into`: the count read, 0 or less on failure. Asked only by a stream
  // with a buffer of its own.
  virtual int32_t read(uint8_t* into, uint32_t maximum, uint32_t minimum) {
    (void)into, (void)maximum, (void)minimum;
    return -1;
  }

  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

  bool end_known() const { return message_end_ != 0; }
  // Whether the peer failed to deliver what was asked for (the connection
  // broke or stayed silent), as against a value that could not be right.
  bool peer_failed() const { return peer_failed_; }
  // Whether every octet up to a known end has been read.
  bool at_end() const { return end_known() && position() == message_end_; }
  // Reads and drops whatever is left of a message of known size, so that
  // the next message starts where it should; false when the end is not
  // known or the rest cannot be read.
  bool skip_to_end();

 protected:
  // A stream with no buffer of its own: `fill` finds its octets where they
  // lie, `capacity` at a time at most.
  struct Borrowing {};
  InStream(uint16_t capacity, Borrowing) : CDR::InStream(0, nullptr), capacity_(capacity) {}

  uint16_t capacity() const { return capacity_; }
  // Makes at least `wanted` octets (when they can be had) readable from the
  // index, none past the end of the message (`left` octets away, when
  // known). Reads through `read` into the stream's buffer.
  virtual void fill(uint32_t wanted, std::optional<uint32_t> left);

 private:
  uint16_t capacity_;
  std::unique_ptr<uint8_t[]> storage_;
  uint32_t message_end_ = 0;  // message position; 0 not known
  bool peer_failed_ = false;
};

// An input stream on a connection: it reads the octets where they lie in
// the connection's receive buffer, borrowed for as long as the stream
// reads, and gives back what it did not read, so octets past its message
// stay for the next reader. One stream at a time reads a connection (the
// one holding the read role). Each wait for octets lasts at most the
// device read time-out, and never past the stream's deadline when one is set.
class ConnectionInStream : public InStream {
 public:
  using Deadline = _Cindral_Transport_ListeningPoint::Deadline;

  // Holds a reference on the connection for the stream's life.
  explicit ConnectionInStream(_Cindral_Transport_ListeningPoint* connection);
  // A stream that lives inside the scope of a reference its maker holds
  // (a client's read on its own thread): it counts nothing of its own.
  struct Held {};
  ConnectionInStream(_Cindral_Transport_ListeningPoint* connection, Held);
  ~ConnectionInStream() override;
  ConnectionInStream(const ConnectionInStream&) = delete;
  ConnectionInStream& operator=(const ConnectionInStream&) = delete;

  // Bounds every later read of this stream, on top of the per-read bound.
  void set_deadline(Deadline deadline) { deadline_ = deadline; }
  // Whether the last read ended because a time-out passed.
  bool timed_out() const { return timed_out_; }
  _Cindral_Transport_ListeningPoint* connection() const { return connection_; }

 private:
  void fill(uint32_t wanted, std::optional<uint32_t> left) override;
  // Gives the borrowed octets back, those read as read.
  void give_back();

  _Cindral_Transport_ListeningPoint* connection_;
  const _Cindral_ConnectionRef counted_;  // the stream's own reference; null when held
  Deadline deadline_ = Deadline::max();
  bool timed_out_ = false;
  bool borrowing_ = false;
};

class OutStream : public CDR::OutStream {
 public:
  using Deadline = _Cindral_Transport_ListeningPoint::Deadline;

  static _Cindral_ClassId class_id() { return cindral_class_id<OutStream>(); }

  // A stream over the transport's buffer (not owned). `piece_size` is the
  // size of the transport's raw writes (0 when it has none of its own).
  OutStream(uint16_t piece_size, uint32_t capacity, uint8_t* buffer)
      : CDR::OutStream(capacity, buffer), piece_size_(piece_size) {}

  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }
  uint16_t piece_size() const { return piece_size_; }
  // Drops what is buffered: a message that could not be written whole is
  // not sent in part.
  void discard() { length_ = 0; }

  // A connection keeps its stream from message to message. Each message
  // begins empty at position 0, and ends after its last flush. Its writes
  // wait for the peer to take them at most the device read time-out from
  // its beginning, unless a call bounds them sooner.
  virtual void begin_message();
  virtual void end_message() {}

  // No write of the message waits for the peer past `deadline`.
  void set_deadline(Deadline deadline) { deadline_ = deadline; }
  Deadline deadline() const { return deadline_; }

 private:
  uint16_t piece_size_;
  Deadline deadline_ = Deadline::max();
};

// Bounds the writes of the message begun on a connection's stream `out`
// (see OutStream::set_deadline); a stream of another kind is left as it is.
void set_deadline(CDR::OutStream& out, OutStream::Deadline deadline);

}  // namespace GIOP_Transport
