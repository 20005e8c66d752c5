/*
 * Marshals and unmarshals CDR data, the encoding of GIOP messages and of the encapsulated blocks
 * inside them. The writer keeps a buffer whose size is its room, with a separate count of the
 * octets written, so the buffer must be trimmed before it is handed out. The reader works on a
 * view of octets and, when it has a source, asks that for more as it runs short, up to a fixed
 * limit. Once a read has failed, the reader stays failed.
 */
#include "sim/cdr.h"

namespace sim {

using cdr_detail::NeedsSwap;
using cdr_detail::Padding;
using cdr_detail::Swapped;

// Room for a GIOP header and a small body from the start.
constexpr size_t kWriterReserve = 64;

CdrWriter::CdrWriter(ByteOrder order, size_t origin)
    : buf_(kWriterReserve), origin_(origin), order_(order) {}

// Doubling keeps repeated small writes cheap, and the second term covers a write that doubling
// cannot hold. With 60 octets written in a buffer of 64, 10 more give 128, while 200 more give
// 260.
void CdrWriter::grow(size_t n) { buf_.resize(std::max(2 * buf_.size(), size_ + n)); }

// Cuts off the spare room first, since the buffer is normally larger than what was written. A
// later write may move the buffer and invalidate the reference.
const std::vector<uint8_t>& CdrWriter::bytes() {
  buf_.resize(size_);
  return buf_;
}

std::vector<uint8_t> CdrWriter::take() {
  buf_.resize(size_);
  // The count has to go back to zero along with the buffer that is moved away.
  size_ = 0;
  return std::move(buf_);
}

void CdrWriter::align(size_t n) {
  const size_t pad = Padding(position(), n);
  std::memset(extend(pad), 0, pad);
}

// The length counts the characters alone, without a terminating NUL.
void CdrWriter::put_string(std::string_view s) {
  put_ulong(static_cast<uint32_t>(s.size()));
  put_raw(s);
}

void CdrWriter::put_octets(std::span<const uint8_t> octets) {
  put_ulong(static_cast<uint32_t>(octets.size()));
  put_raw(octets);
}

void CdrWriter::patch_ulong(size_t offset, uint32_t v) {
  // Compares by subtraction so that a huge offset cannot wrap around. With 12 octets written,
  // offset 8 is patched and offset 9 is silently ignored.
  if (offset > size_ || size_ - offset < 4) return;
  if (NeedsSwap(order_)) v = Swapped(v);
  std::memcpy(buf_.data() + offset, &v, 4);
}

CdrReader::CdrReader(std::span<const uint8_t> octets, ByteOrder order, size_t origin)
    : octets_(octets), origin_(origin), limit_(octets.size()), order_(order) {}

CdrReader::CdrReader(Source source, size_t limit, ByteOrder order, size_t origin,
                     std::span<const uint8_t> arrived)
    : octets_(arrived.first(std::min(arrived.size(), limit))),
      origin_(origin),
      limit_(limit),
      source_(source),
      order_(order) {}

bool CdrReader::fail() {
  failed_ = true;
  return false;
}

// Asks the source, when the reader has one, for what runs past the octets
// it holds.
bool CdrReader::more(size_t n) {
  // A read beyond the limit fails here, before the source is asked for octets that the message
  // cannot have.
  if (failed_ || n > remaining() || !source_) return fail();
  // The source is given the total wanted, counted from the start of the octets, not just the
  // missing part; its answer replaces the whole view.
  octets_ = source_(index_ + n);
  octets_ = octets_.first(std::min(octets_.size(), limit_));
  return octets_.size() >= index_ + n || fail();
}

bool CdrReader::get_raw(size_t count, std::vector<uint8_t>& out) {
  std::span<const uint8_t> view;
  if (!get_raw(count, view)) return false;
  out.resize(count);  // a buffer read into again keeps its room
  // An empty view may have a null pointer, which memcpy must not be given even for zero octets.
  if (count != 0) std::memcpy(out.data(), view.data(), count);
  return true;
}

bool CdrReader::get_string(std::string& out) {
  std::string_view view;
  if (!get_string(view)) return false;
  out.resize(view.size());
  if (!view.empty()) std::memcpy(out.data(), view.data(), view.size());
  return true;
}

bool CdrReader::get_octets(std::vector<uint8_t>& out) {
  std::span<const uint8_t> view;
  if (!get_octets(view)) return false;
  out.assign(view.begin(), view.end());
  return true;
}

// The origin is 0, so alignment inside the block counts from its own byte-order octet, not from
// the message that will contain it.
CdrWriter BeginEncapsulation(ByteOrder order) {
  CdrWriter w(order, 0);
  w.put_octet(static_cast<uint8_t>(order));
  return w;
}

CdrReader OpenEncapsulation(std::span<const uint8_t> block) {
  // The order given here is provisional: a single octet reads the same either way, and the flag
  // then sets the order for the rest. An empty block leaves it little-endian.
  CdrReader r(block, ByteOrder::kLittle, 0);
  uint8_t flag = 0;
  if (r.get_octet(flag)) r.set_order(ByteOrderFromOctet(flag));
  return r;
}

}  // namespace sim
