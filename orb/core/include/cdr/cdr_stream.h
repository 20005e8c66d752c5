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

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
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

  // Final, and the common ones inline below: a writer that holds a CDR
  // stream writes its values with no call at all.
  bool put_kind(int32_t kind) final;
  bool put_double(double value) final;
  bool put_float(float value) final;
  bool put_ulong(uint32_t value) final { return put_aligned<4>(&value); }
  bool put_long(int32_t value) final { return put_aligned<4>(&value); }
  bool put_ushort(uint16_t value) final;
  bool put_short(int16_t value) final;
  bool put_char(char value) final;
  bool put_octet(uint8_t value) final { return put_one(value); }
  bool put_boolean(int32_t value) final { return put_one(value != 0 ? 1 : 0); }
  bool put_indirection(int32_t index) final;
  bool put_chars(const char* chars, uint32_t count) final {
    return put_block(reinterpret_cast<const uint8_t*>(chars), count);
  }
  bool put_octets(const uint8_t* octets, uint32_t count) final { return put_block(octets, count); }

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
  // `size` octets (1, 2 or 4) of an aligned value, in host order, through
  // the room checks: the path of values that do not fit at once.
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

  // Final, and the common ones inline below, as for the out-stream.
  bool get_double(double& value) final;
  bool get_float(float& value) final;
  bool get_ulong(uint32_t& value) final { return get_aligned<4>(&value); }
  bool get_long(int32_t& value) final { return get_aligned<4>(&value); }
  bool get_ushort(uint16_t& value) final;
  bool get_short(int16_t& value) final;
  bool get_char(char& value) final;
  bool get_octet(uint8_t& value) final { return get_one(value); }
  bool get_boolean(int32_t& value) final {
    uint8_t octet = 0;
    if (!get_one(octet)) return false;
    value = octet;
    return true;
  }
  bool get_kind(int32_t& is_indirection, int32_t& value, int32_t& index) final;
  bool get_chars(char* chars, uint32_t count) final;
  bool get_octets(uint8_t* octets, uint32_t count) final;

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
  // `size` octets (1, 2 or 4) of an aligned value, swapped when on, through
  // the refill checks: the path of values not yet buffered.
  bool get_word(void* value, uint32_t size);
  template <uint32_t size>
  bool get_aligned(void* value);
  bool get_one(uint8_t& value);
  bool get_block(uint8_t* octets, uint32_t count);

  std::vector<uint32_t> positions_;  // positions of the kinds read
  bool swap_ = false;
};

// The usual case in one step: the pad and the value fit in the room left.
// The pad is cleared by writing N zero octets first (pad + N >= N fit),
// then the value over their tail.
template <uint32_t N>
inline bool OutStream::put_aligned(const void* value) {
  static_assert(N == 2 || N == 4);
  const uint32_t pad = (0u - position_) & (N - 1);
  if (room() < pad + N) [[unlikely]]
    return align(N) && put_word(value, N);
  uint8_t* at = buffer_ + length_;
  std::memset(at, 0, N);
  std::memcpy(at + pad, value, N);
  length_ += pad + N;
  position_ += pad + N;
  return true;
}

inline bool OutStream::put_one(uint8_t value) {
  if (room() == 0) [[unlikely]]
    return put_word(&value, 1);
  buffer_[length_++] = value;
  ++position_;
  return true;
}

// The usual case, all of it fitting, in one copy.
inline bool OutStream::put_block(const uint8_t* octets, uint32_t count) {
  if (count > room() || octets == nullptr) [[unlikely]]
    return put_pieces(octets, count);
  std::memcpy(buffer_ + length_, octets, count);
  length_ += count;
  position_ += count;
  return true;
}

// The usual case, the value and its padding already buffered, takes no
// detour through the refill checks.
template <uint32_t size>
inline bool InStream::get_aligned(void* value) {
  const uint32_t pad = (0u - position_) & (size - 1);
  if (buffered() < pad + size) [[unlikely]]
    return align(size) && get_word(value, size);
  index_ += pad;
  position_ += pad;
  uint8_t* octets = static_cast<uint8_t*>(value);
  std::memcpy(octets, buffer_ + index_, size);
  index_ += size;
  position_ += size;
  if (swap_) [[unlikely]]
    std::reverse(octets, octets + size);
  return true;
}

inline bool InStream::need(uint32_t n) { return buffered() >= n || (refill(n) && buffered() >= n); }

inline const uint8_t* InStream::take(uint32_t count) {
  if (!need(count)) return nullptr;
  const uint8_t* octets = buffer_ + index_;
  index_ += count;
  position_ += count;
  return octets;
}

inline bool InStream::get_one(uint8_t& value) {
  if (buffered() == 0) [[unlikely]]
    return get_word(&value, 1);
  value = buffer_[index_++];
  ++position_;
  return true;
}

}  // namespace CDR
