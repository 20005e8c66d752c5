// The simulated scanner's own CDR encoder and decoder. It shares nothing with
// the broker on purpose: the two sides are written separately so that a fault
// in one shows up against the other.
#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The byte-order octet of GIOP headers, encapsulations and scan packets.
enum class ByteOrder : uint8_t { kBig = 0, kLittle = 1 };

// Reads a byte-order octet: 0 is big-endian, anything else little-endian.
inline ByteOrder ByteOrderFromOctet(uint8_t octet) {
  return octet == 0 ? ByteOrder::kBig : ByteOrder::kLittle;
}

// Writes CDR into a growing buffer. Alignment is counted from `origin`, the
// position the buffer's first octet has in its message or encapsulation.
// Pad octets are zero.
class CdrWriter {
 public:
  explicit CdrWriter(ByteOrder order = ByteOrder::kLittle, size_t origin = 0);

  // Starts again from the first octet, keeping the buffer: one writer can
  // serve message after message without allocating.
  void restart(ByteOrder order, size_t origin = 0) {
    size_ = 0;
    order_ = order;
    origin_ = origin;
  }

  void set_order(ByteOrder order) { order_ = order; }
  ByteOrder order() const { return order_; }

  void align(size_t n);
  void put_octet(uint8_t v) { *extend(1) = v; }
  void put_ushort(uint16_t v) { put_number(v); }
  void put_ulong(uint32_t v) { put_number(v); }
  void put_long(int32_t v) { put_number(v); }
  void put_raw(std::span<const uint8_t> octets) {
    if (!octets.empty()) std::memcpy(extend(octets.size()), octets.data(), octets.size());
  }
  void put_raw(std::string_view chars) {
    put_raw(std::span(reinterpret_cast<const uint8_t*>(chars.data()), chars.size()));
  }
  // This system's string: the count without a terminating NUL, then the
  // characters, no NUL. The empty string is the count 0 alone.
  void put_string(std::string_view s);
  // An octet sequence: the count, then the octets.
  void put_octets(std::span<const uint8_t> octets);
  // Overwrites four octets at `offset` (an index into bytes()) with `v` in
  // this writer's byte order.
  void patch_ulong(size_t offset, uint32_t v);

  size_t position() const { return origin_ + size_; }
  size_t size() const { return size_; }
  // The octets written, valid until the next write.
  std::span<const uint8_t> written() const { return {buf_.data(), size_}; }
  // The octets written (the buffer is cut down to them).
  const std::vector<uint8_t>& bytes();
  std::vector<uint8_t> take();

 private:
  // The next n octets of the buffer, now counted as written.
  uint8_t* extend(size_t n) {
    if (buf_.size() - size_ < n) grow(n);
    uint8_t* at = buf_.data() + size_;
    size_ += n;
    return at;
  }
  void grow(size_t n);
  template <class T>
  void put_number(T v);

  std::vector<uint8_t> buf_;  // the first size_ octets are written; the rest is room
  size_t size_ = 0;
  size_t origin_;
  ByteOrder order_;
};

// Reads CDR where the octets are: nothing is copied until a value is taken
// out. Every operation answers true on success; the first failure sticks, so
// a caller may read a whole record and test ok() once.
class CdrReader {
 public:
  // Makes the first `total` octets of the message readable and answers every
  // octet of it readable now, from its first (at least `total`, maybe more;
  // they may have moved since the last call). Fewer than `total` is a failure.
  // A source refers to a callable, which must outlive every reader given it.
  class Source {
   public:
    Source() = default;
    template <class F>
      requires(!std::is_same_v<std::remove_cv_t<F>, Source>)
    Source(F& f)  // NOLINT: a callable is a source
        : callable_(&f), pull_([](void* c, size_t total) { return (*static_cast<F*>(c))(total); }) {}
    explicit operator bool() const { return pull_ != nullptr; }
    std::span<const uint8_t> operator()(size_t total) const { return pull_(callable_, total); }

   private:
    void* callable_ = nullptr;
    std::span<const uint8_t> (*pull_)(void*, size_t) = nullptr;
  };

  // Reads the given octets, which must outlive the reader; a read past their
  // end fails.
  CdrReader(std::span<const uint8_t> octets, ByteOrder order, size_t origin = 0);
  // Asks `source` for octets as values run past those it gave last (at first,
  // past `arrived`: the message's first octets, there already), never for
  // more than `limit` in all (the end of a message of unknown size is not
  // known: the limit is the cap that every count is checked against).
  CdrReader(Source source, size_t limit, ByteOrder order, size_t origin,
            std::span<const uint8_t> arrived = {});

  void set_order(ByteOrder order) { order_ = order; }
  ByteOrder order() const { return order_; }

  bool align(size_t n);
  bool get_octet(uint8_t& v);
  bool get_ushort(uint16_t& v) { return get_number(v); }
  bool get_ulong(uint32_t& v) { return get_number(v); }
  bool get_long(int32_t& v) { return get_number(v); }
  bool get_raw(size_t count, std::vector<uint8_t>& out);
  bool get_string(std::string& out);
  bool get_octets(std::vector<uint8_t>& out);
  // Views of the reader's octets, valid while they stay where they are: for
  // a reader over given octets as long as those live, for one with a source
  // until its next read.
  bool get_raw(size_t count, std::span<const uint8_t>& out);
  bool get_string(std::string_view& out);
  bool get_octets(std::span<const uint8_t>& out);
  // Checks a received element count against what can still arrive, before
  // anything is allocated for it; fails the reader when it cannot fit.
  bool check_count(uint32_t count, size_t min_element_size);
  // Marks the reader failed (a value that cannot be right); answers false.
  bool fail();

  bool ok() const { return !failed_; }
  size_t position() const { return origin_ + index_; }
  size_t consumed() const { return index_; }
  // Octets that may still be read: the rest of the given octets, or what
  // the limit still allows.
  size_t remaining() const { return limit_ - index_; }
  // The octets read so far, from the first (valid as the views above are).
  std::span<const uint8_t> octets() const { return octets_.first(index_); }

 private:
  // Makes n more octets readable at index_.
  bool need(size_t n) { return (!failed_ && n <= octets_.size() - index_) || more(n); }
  bool more(size_t n);
  template <class T>
  bool get_number(T& v);

  std::span<const uint8_t> octets_;  // readable now, from the first; never past the limit
  size_t index_ = 0;
  size_t origin_;
  size_t limit_;
  Source source_;
  ByteOrder order_;
  bool failed_ = false;
};

// The per-value operations are inline: they run for every value of every
// message.
namespace cdr_detail {

inline bool NeedsSwap(ByteOrder order) {
  return (order == ByteOrder::kLittle) != (std::endian::native == std::endian::little);
}

template <class T>
T Swapped(T v) {
  uint8_t octets[sizeof(T)];
  std::memcpy(octets, &v, sizeof(T));
  std::reverse(octets, octets + sizeof(T));
  std::memcpy(&v, octets, sizeof(T));
  return v;
}

// The pad octets before a value aligned on n at `position`.
constexpr size_t Padding(size_t position, size_t n) { return (n - position % n) % n; }

}  // namespace cdr_detail

template <class T>
inline void CdrWriter::put_number(T v) {
  if (cdr_detail::NeedsSwap(order_)) v = cdr_detail::Swapped(v);
  const size_t pad = cdr_detail::Padding(position(), sizeof(T));
  uint8_t* at = extend(pad + sizeof(T));
  for (size_t i = 0; i < pad; ++i) at[i] = 0;
  std::memcpy(at + pad, &v, sizeof(T));
}

inline bool CdrReader::align(size_t n) {
  const size_t pad = cdr_detail::Padding(position(), n);
  if (!need(pad)) return false;
  index_ += pad;
  return true;
}

template <class T>
inline bool CdrReader::get_number(T& v) {
  // The pad and the value are made readable at once.
  const size_t pad = cdr_detail::Padding(position(), sizeof(T));
  if (!need(pad + sizeof(T))) return false;
  index_ += pad;
  T got;
  std::memcpy(&got, octets_.data() + index_, sizeof(T));
  index_ += sizeof(T);
  v = cdr_detail::NeedsSwap(order_) ? cdr_detail::Swapped(got) : got;
  return true;
}

inline bool CdrReader::get_octet(uint8_t& v) {
  if (!need(1)) return false;
  v = octets_[index_++];
  return true;
}

inline bool CdrReader::get_raw(size_t count, std::span<const uint8_t>& out) {
  if (!need(count)) return false;
  out = octets_.subspan(index_, count);
  index_ += count;
  return true;
}

inline bool CdrReader::check_count(uint32_t count, size_t min_element_size) {
  if (failed_) return false;
  if (min_element_size == 0) min_element_size = 1;
  return count <= remaining() / min_element_size || fail();
}

inline bool CdrReader::get_string(std::string_view& out) {
  uint32_t count = 0;
  std::span<const uint8_t> chars;
  if (!get_ulong(count) || !check_count(count, 1) || !get_raw(count, chars)) return false;
  out = std::string_view(reinterpret_cast<const char*>(chars.data()), chars.size());
  return true;
}

inline bool CdrReader::get_octets(std::span<const uint8_t>& out) {
  uint32_t count = 0;
  return get_ulong(count) && check_count(count, 1) && get_raw(count, out);
}

// An encapsulation writer: octet 0 is the byte-order flag and alignment
// counts from it.
CdrWriter BeginEncapsulation(ByteOrder order = ByteOrder::kLittle);
// Reads an encapsulation: its first octet selects the byte order. An empty
// block gives a reader that has already failed.
CdrReader OpenEncapsulation(std::span<const uint8_t> block);

}  // namespace sim
