// Small CDR streams for tests: an out-stream with a tiny buffer that collects
// what it flushes, and an in-stream fed from a byte string in pieces of 1, 2
// and 3 octets, as a slow peer would deliver them.
#pragma once
#include "cdr/cdr_stream.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

using Bytes = std::vector<uint8_t>;

class CollectingOutStream : public CDR::OutStream {
 public:
  explicit CollectingOutStream(uint32_t capacity)
      : CollectingOutStream(capacity, std::vector<uint8_t>(capacity)) {}

  bool flush() override {
    ++flushes;
    sent.insert(sent.end(), buffer_, buffer_ + length_);
    length_ = 0;
    return true;
  }
  // Everything written: flushed octets, then the buffered ones.
  Bytes all() const {
    Bytes out = sent;
    out.insert(out.end(), buffer_, buffer_ + length_);
    return out;
  }

  Bytes sent;
  int flushes = 0;

 private:
  CollectingOutStream(uint32_t capacity, std::vector<uint8_t> storage)
      : CDR::OutStream(capacity, storage.data()), storage_(std::move(storage)) {}
  std::vector<uint8_t> storage_;
};

class TrickleInStream : public CDR::InStream {
 public:
  explicit TrickleInStream(Bytes source, bool end_known = false)
      : CDR::InStream(0, nullptr), source_(std::move(source)), end_known_(end_known),
        storage_(CDR::kMaxRefill + 8) {}

  bool refill(uint32_t count) override {
    ++refills;
    largest_refill = std::max(largest_refill, count);
    keep_unread(storage_.data());
    static constexpr uint32_t kPieces[] = {1, 2, 3};
    while (buffered() < count && next_ < source_.size()) {
      const size_t piece = std::min<size_t>({kPieces[piece_++ % 3], source_.size() - next_,
                                             storage_.size() - limit_});
      std::copy_n(source_.begin() + long(next_), piece, storage_.begin() + long(limit_));
      next_ += piece;
      limit_ += uint32_t(piece);
    }
    return buffered() >= count;
  }
  std::optional<uint32_t> remaining() const override {
    if (!end_known_) return std::nullopt;
    return uint32_t(buffered() + source_.size() - next_);
  }

  int refills = 0;
  uint32_t largest_refill = 0;

 private:
  Bytes source_;
  bool end_known_;
  size_t next_ = 0;
  size_t piece_ = 0;
  std::vector<uint8_t> storage_;
};

// Writes every multi-octet value byte-reversed through a little-endian CDR
// stream: the octets a big-endian peer sends, with the stream's own
// alignment. (Indirections carry offsets the inner stream computes, so they
// are not reversed here.)
class ReversingOutStream : public _Cindral_Transport_OutStream {
 public:
  explicit ReversingOutStream(_Cindral_Transport_OutStream& inner) : inner_(inner) {}

  bool put_kind(int32_t kind) override { return inner_.put_kind(int32_t(__builtin_bswap32(uint32_t(kind)))); }
  bool put_double(double value) override {
    return inner_.put_double(std::bit_cast<double>(__builtin_bswap64(std::bit_cast<uint64_t>(value))));
  }
  bool put_float(float value) override {
    return inner_.put_float(std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value))));
  }
  bool put_ulong(uint32_t value) override { return inner_.put_ulong(__builtin_bswap32(value)); }
  bool put_long(int32_t value) override { return inner_.put_long(int32_t(__builtin_bswap32(uint32_t(value)))); }
  bool put_ushort(uint16_t value) override { return inner_.put_ushort(__builtin_bswap16(value)); }
  bool put_short(int16_t value) override { return inner_.put_short(int16_t(__builtin_bswap16(uint16_t(value)))); }
  bool put_char(char value) override { return inner_.put_char(value); }
  bool put_octet(uint8_t value) override { return inner_.put_octet(value); }
  bool put_boolean(int32_t value) override { return inner_.put_boolean(value); }
  bool put_indirection(int32_t) override { return false; }
  bool put_chars(const char* chars, uint32_t count) override { return inner_.put_chars(chars, count); }
  bool put_octets(const uint8_t* octets, uint32_t count) override { return inner_.put_octets(octets, count); }

 private:
  _Cindral_Transport_OutStream& inner_;
};
