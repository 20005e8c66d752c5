/*
 * Decodes CDR primitives, blocks and type kinds from a buffer that may be refilled while reading
 * goes on. index_ is the place in the current buffer and position_ the place in the whole stream;
 * alignment and indirections go by position_, so they stay right when the buffer changes. Words
 * are copied as raw octets and then reversed when swap_ is set.
 */
#include "cdr/cdr_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace CDR {

InStream::InStream(uint32_t limit, const uint8_t* buffer)
    : buffer_(buffer), limit_(buffer != nullptr ? limit : 0) {}

void InStream::set_byte_order(int32_t flag) {
  if (flag != CINDRAL_HOST_BYTE_ORDER) swap_ = true;
}

uint32_t InStream::keep_unread(uint8_t* writable) {
  const uint32_t kept = limit_ - index_;
  // memmove, because writable may overlap the unread octets. position_ stays as it is, since
  // nothing has been consumed.
  if (kept > 0) std::memmove(writable, buffer_ + index_, kept);
  buffer_ = writable;
  index_ = 0;
  limit_ = kept;
  return kept;
}


bool InStream::align(uint32_t n) {
  // At position 5 with n 4 the pad is (4 - 1) % 4 = 3; at position 8 the outer remainder turns 4
  // into 0.
  const uint32_t pad = (n - position_ % n) % n;
  if (!need(pad)) return false;
  index_ += pad;
  position_ += pad;
  return true;
}

bool InStream::get_raw(uint8_t* octets, uint32_t size) {
  const uint8_t* at = take(size);
  if (at == nullptr) return false;
  std::memcpy(octets, at, size);
  return true;
}

bool InStream::get_word(void* value, uint32_t size) {
  uint8_t* octets = static_cast<uint8_t*>(value);
  if (!get_raw(octets, size)) return false;
  if (swap_) std::reverse(octets, octets + size);
  return true;
}

bool InStream::get_block(uint8_t* octets, uint32_t count) {
  if (count == 0) return true;
  if (octets == nullptr) return false;
  while (count > 0) {
    // A block is taken in pieces, so it may be larger than the buffer; one refill is asked for at
    // most kMaxRefill octets.
    if (buffered() == 0 && (!refill(std::min(count, kMaxRefill)) || buffered() == 0)) return false;
    const uint32_t step = std::min(count, buffered());
    std::memcpy(octets, buffer_ + index_, step);
    index_ += step;
    position_ += step;
    octets += step;
    count -= step;
  }
  return true;
}

bool InStream::get_float(float& value) { return get_aligned<4>(&value); }
bool InStream::get_ushort(uint16_t& value) { return get_aligned<2>(&value); }
bool InStream::get_short(int16_t& value) { return get_aligned<2>(&value); }
bool InStream::get_char(char& value) {
  uint8_t octet = 0;
  if (!get_one(octet)) return false;
  value = char(octet);
  return true;
}

// Two 4-octet halves, each with its own refill; swapped, the whole eight
// octets are reversed.
bool InStream::get_double(double& value) {
  uint8_t octets[8];
  if (!align(8) || !get_raw(octets, 4) || !get_raw(octets + 4, 4)) return false;
  if (swap_) std::reverse(octets, octets + 8);
  std::memcpy(&value, octets, sizeof octets);
  return true;
}

bool InStream::get_kind(int32_t& is_indirection, int32_t& value, int32_t& index) {
  int32_t kind = 0;
  if (!get_aligned<4>(&kind)) return false;
  if (kind != -1) {
    try {
      // position_ is already past the kind, so its start is four octets back. Only real kinds are
      // recorded, not the -1 marker.
      positions_.push_back(position_ - 4);
    } catch (const std::bad_alloc&) {
      return false;
    }
    is_indirection = 0;
    value = kind;
    return true;
  }
  int32_t offset = 0;
  if (!get_aligned<4>(&offset)) return false;
  // With the offset field at 24 to 28, an offset of -20 gives 28 - 20 = 8, the start of a kind
  // recorded there.
  const int64_t target = int64_t(offset) + int64_t(position_);  // the field's end
  // Searched from the newest, so index 1 is the latest kind. An offset that hits no recorded kind
  // fails.
  for (size_t back = 1; back <= positions_.size(); ++back) {
    if (positions_[positions_.size() - back] == target) {
      is_indirection = 1;
      value = kind;
      index = int32_t(back);
      return true;
    }
  }
  return false;
}

bool InStream::get_chars(char* chars, uint32_t count) {
  return get_block(reinterpret_cast<uint8_t*>(chars), count);
}

bool InStream::get_octets(uint8_t* octets, uint32_t count) { return get_block(octets, count); }

}  // namespace CDR
