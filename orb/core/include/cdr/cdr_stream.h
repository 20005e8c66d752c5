// CDR streams over a memory buffer: the only code that aligns and swaps.
// Alignment is counted on the position, the octets since the start of the
// message or encapsulation (flushed ones included), not on the buffer.
// Values are written in the host's byte order; an in-stream swaps when the
// announced order differs. A full out-buffer goes to `flush` and an empty
// in-buffer is filled by `refill`; derived streams supply only those.
// Both sides record the position of every kind written or read, so that a
// repeated type code can refer back to it.
#pragma once
#include "cindral/transport_stream.h"

#include <bit>
#include <cstdint>
#include <vector>

// The byte order this host writes and announces: 1 little-endian, 0 big-endian.
constexpr int32_t CINDRAL_HOST_BYTE_ORDER = std::endian::native == std::endian::little ? 1 : 0;

namespace CDR {

// The most a stream asks of one refill; derived streams count in 16 bits.
constexpr uint32_t kMaxRefill = 65535;

class OutStream : public _Cindral_Transport_OutStream {
 public:
  // An empty stream over `buffer` (not owned); the capacity is rounded down
  // to a multiple of 4.
  OutStream(uint32_t capacity, uint8_t* buffer);

  bool put_kind(int32_t kind) override;
  bool put_double(double value) override;
  bool put_float(float value) override;
  bool put_ulong(uint32_t value) override;
  bool put_long(int32_t value) override;
  bool put_ushort(uint16_t value) override;
  bool put_short(int16_t value) override;
  bool put_char(char value) override;
  bool put_octet(uint8_t value) override;
  bool put_boolean(int32_t value) override;
  bool put_indirection(int32_t index) override;
  bool put_chars(const char* chars, uint32_t count) override;
  bool put_octets(const uint8_t* octets, uint32_t count) override;

  // Sends or keeps the `length` buffered octets and leaves room for more
  // (length back to 0, or a larger buffer). false when nothing more can be written.
  virtual bool flush() = 0;

  uint32_t length() const { return length_; }
  uint32_t position() const { return position_; }
  uint32_t capacity() const { return capacity_; }
  const uint8_t* buffer() const { return buffer_; }
  int32_t byte_order() const { return CINDRAL_HOST_BYTE_ORDER; }

 protected:
  // Called when `needed` more octets do not fit. Flushes by default; a
  // stream that grows its buffer grows it by at least `needed`.
  virtual bool make_room(uint32_t needed);
  // Empty again, at position 0, with no kinds recorded: a new message on
  // the same buffer.
  void restart();

  uint8_t* buffer_;
  uint32_t capacity_;
  uint32_t length_ = 0;
  uint32_t position_ = 0;

 private:
  uint32_t room() const { return capacity_ > length_ ? capacity_ - length_ : 0; }
  bool align(uint32_t n);
  bool reserve(uint32_t n);
  // `size` octets (1, 2 or 4) of an aligned value, in host order.
  bool put_word(const void* value, uint32_t size);
  // A value of N octets (2 or 4) at its alignment.
  template <uint32_t N>
  bool put_aligned(const void* value);
  bool put_one(uint8_t value);
  bool put_block(const uint8_t* octets, uint32_t count);
  // What does not fit at once, a piece per flush.
  bool put_pieces(const uint8_t* octets, uint32_t count);

  std::vector<uint32_t> positions_;  // positions of the kinds written
};

class InStream : public _Cindral_Transport_InStream {
 public:
  // A stream over `limit` valid octets of `buffer` (not owned), not swapping.
  InStream(uint32_t limit, const uint8_t* buffer);

  // Swapping goes on when `flag` differs from the host's byte order; it
  // never goes off again.
  void set_byte_order(int32_t flag);
  bool swapping() const { return swap_; }

  bool get_double(double& value) override;
  bool get_float(float& value) override;
  bool get_ulong(uint32_t& value) override;
  bool get_long(int32_t& value) override;
  bool get_ushort(uint16_t& value) override;
  bool get_short(int16_t& value) override;
  bool get_char(char& value) override;
  bool get_octet(uint8_t& value) override;
  bool get_boolean(int32_t& value) override;
  bool get_kind(int32_t& is_indirection, int32_t& value, int32_t& index) override;
  bool get_chars(char* chars, uint32_t count) override;
  bool get_octets(uint8_t* octets, uint32_t count) override;

  // Makes at least `count` (at most kMaxRefill) octets available from the
  // index, or as many as the derived stream can buffer for a raw read;
  // false when that cannot be had.
  virtual bool refill(uint32_t count) = 0;

  // The next `count` octets (at most kMaxRefill) where they lie, read; null
  // when they cannot be had. Valid until the next read.
  const uint8_t* take(uint32_t count);

  uint32_t position() const { return position_; }
  uint32_t buffered() const { return limit_ - index_; }

 protected:
  // Moves the unread octets to the front of `writable` (the derived
  // stream's own buffer, which becomes the stream's buffer); the number kept.
  uint32_t keep_unread(uint8_t* writable);

  const uint8_t* buffer_;
  uint32_t limit_;
  uint32_t index_ = 0;
  uint32_t position_ = 0;

 private:
  bool align(uint32_t n);
  bool need(uint32_t n);
  // `size` octets as they lie, after a room check.
  bool get_raw(uint8_t* octets, uint32_t size);
  // `size` octets (1, 2 or 4) of an aligned value, swapped when on.
  bool get_word(void* value, uint32_t size);
  template <uint32_t size>
  bool get_aligned(void* value);
  bool get_one(uint8_t& value);
  bool get_block(uint8_t* octets, uint32_t count);

  std::vector<uint32_t> positions_;  // positions of the kinds read
  bool swap_ = false;
};

}  // namespace CDR
