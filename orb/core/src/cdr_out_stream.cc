#include "cdr/cdr_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace CDR {

OutStream::OutStream(uint32_t capacity, uint8_t* buffer)
    : buffer_(buffer), capacity_(buffer != nullptr ? capacity & ~3u : 0) {}

bool OutStream::make_room(uint32_t) { return flush(); }

void OutStream::restart() {
  length_ = 0;
  position_ = 0;
  positions_.clear();
}

// Pad octets are written as zero. A pad larger than the free room is written
// in pieces with a flush in between, never past the buffer.
bool OutStream::align(uint32_t n) {
  uint32_t pad = (n - position_ % n) % n;
  while (pad > 0) {
    if (room() == 0 && (!make_room(pad) || room() == 0)) return false;
    const uint32_t step = std::min(pad, room());
    std::memset(buffer_ + length_, 0, step);
    length_ += step;
    position_ += step;
    pad -= step;
  }
  return true;
}

bool OutStream::reserve(uint32_t n) {
  if (room() >= n) return true;
  return make_room(n - room()) && room() >= n;
}

bool OutStream::put_word(const void* value, uint32_t size) {
  if (!reserve(size)) return false;
  std::memcpy(buffer_ + length_, value, size);
  length_ += size;
  position_ += size;
  return true;
}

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

// The usual case, all of it fitting, in one copy.
inline bool OutStream::put_block(const uint8_t* octets, uint32_t count) {
  if (count <= room() && octets != nullptr) {
    std::memcpy(buffer_ + length_, octets, count);
    length_ += count;
    position_ += count;
    return true;
  }
  return put_pieces(octets, count);
}

bool OutStream::put_pieces(const uint8_t* octets, uint32_t count) {
  if (count == 0) return true;
  if (octets == nullptr) return false;
  while (count > 0) {
    if (room() == 0 && (!make_room(count) || room() == 0)) return false;
    const uint32_t step = std::min(count, room());
    std::memcpy(buffer_ + length_, octets, step);
    length_ += step;
    position_ += step;
    octets += step;
    count -= step;
  }
  return true;
}

bool OutStream::put_ulong(uint32_t value) { return put_aligned<4>(&value); }
bool OutStream::put_long(int32_t value) { return put_aligned<4>(&value); }
bool OutStream::put_float(float value) { return put_aligned<4>(&value); }
bool OutStream::put_ushort(uint16_t value) { return put_aligned<2>(&value); }
bool OutStream::put_short(int16_t value) { return put_aligned<2>(&value); }
// One octet, put in place when there is room.
inline bool OutStream::put_one(uint8_t value) {
  if (room() == 0) [[unlikely]]
    return put_word(&value, 1);
  buffer_[length_++] = value;
  ++position_;
  return true;
}

bool OutStream::put_char(char value) { return put_one(uint8_t(value)); }
bool OutStream::put_octet(uint8_t value) { return put_one(value); }
bool OutStream::put_boolean(int32_t value) { return put_one(value != 0 ? 1 : 0); }

// Two 4-octet halves, each with its own room check, so a flush may fall
// between them.
bool OutStream::put_double(double value) {
  uint8_t octets[8];
  std::memcpy(octets, &value, sizeof octets);
  return align(8) && put_word(octets, 4) && put_word(octets + 4, 4);
}

bool OutStream::put_kind(int32_t kind) {
  if (!align(4) || !reserve(4)) return false;
  try {
    positions_.push_back(position_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return put_word(&kind, 4);
}

// -1, then the offset from the end of the offset field back to the recorded kind.
bool OutStream::put_indirection(int32_t index) {
  if (index < 1 || size_t(index) > positions_.size()) return false;
  const uint32_t target = positions_[positions_.size() - size_t(index)];
  if (!put_long(-1)) return false;
  const int64_t offset = int64_t(target) - (int64_t(position_) + 4);
  return put_long(int32_t(offset));
}

bool OutStream::put_chars(const char* chars, uint32_t count) {
  return put_block(reinterpret_cast<const uint8_t*>(chars), count);
}

bool OutStream::put_octets(const uint8_t* octets, uint32_t count) { return put_block(octets, count); }

}  // namespace CDR
