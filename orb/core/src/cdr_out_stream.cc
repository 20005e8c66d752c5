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

bool OutStream::put_float(float value) { return put_aligned<4>(&value); }
bool OutStream::put_ushort(uint16_t value) { return put_aligned<2>(&value); }
bool OutStream::put_short(int16_t value) { return put_aligned<2>(&value); }
bool OutStream::put_char(char value) { return put_one(uint8_t(value)); }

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


}  // namespace CDR
