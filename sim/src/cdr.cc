#include "sim/cdr.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

namespace sim {
namespace {

constexpr bool kHostLittle = std::endian::native == std::endian::little;

bool NeedsSwap(ByteOrder order) { return (order == ByteOrder::kLittle) != kHostLittle; }

template <class T>
T Swapped(T v) {
  uint8_t octets[sizeof(T)];
  std::memcpy(octets, &v, sizeof(T));
  std::reverse(octets, octets + sizeof(T));
  std::memcpy(&v, octets, sizeof(T));
  return v;
}

size_t Padding(size_t position, size_t n) { return (n - position % n) % n; }

}  // namespace

// Room for a GIOP header and a small body from the start.
constexpr size_t kWriterReserve = 64;

CdrWriter::CdrWriter(ByteOrder order, size_t origin) : origin_(origin), order_(order) {
  buf_.reserve(kWriterReserve);
}

void CdrWriter::align(size_t n) { buf_.resize(buf_.size() + Padding(position(), n), 0); }

template <class T>
void CdrWriter::put_number(T v) {
  align(sizeof(T));
  if (NeedsSwap(order_)) v = Swapped(v);
  const size_t at = buf_.size();
  buf_.resize(at + sizeof(T));
  std::memcpy(buf_.data() + at, &v, sizeof(T));
}

void CdrWriter::put_octet(uint8_t v) { buf_.push_back(v); }
void CdrWriter::put_ushort(uint16_t v) { put_number(v); }
void CdrWriter::put_ulong(uint32_t v) { put_number(v); }
void CdrWriter::put_long(int32_t v) { put_number(v); }

void CdrWriter::put_raw(std::span<const uint8_t> octets) {
  buf_.insert(buf_.end(), octets.begin(), octets.end());
}

void CdrWriter::put_raw(std::string_view chars) {
  put_raw(std::span(reinterpret_cast<const uint8_t*>(chars.data()), chars.size()));
}

void CdrWriter::put_string(std::string_view s) {
  put_ulong(static_cast<uint32_t>(s.size()));
  put_raw(s);
}

void CdrWriter::put_octets(std::span<const uint8_t> octets) {
  put_ulong(static_cast<uint32_t>(octets.size()));
  put_raw(octets);
}

void CdrWriter::patch_ulong(size_t offset, uint32_t v) {
  if (offset > buf_.size() || buf_.size() - offset < 4) return;
  if (NeedsSwap(order_)) v = Swapped(v);
  std::memcpy(buf_.data() + offset, &v, 4);
}

CdrReader::CdrReader(std::span<const uint8_t> octets, ByteOrder order, size_t origin)
    : octets_(octets), origin_(origin), limit_(octets.size()), order_(order) {}

CdrReader::CdrReader(Source source, size_t limit, ByteOrder order, size_t origin)
    : origin_(origin), limit_(limit), source_(std::move(source)), order_(order) {}

bool CdrReader::fail() {
  failed_ = true;
  return false;
}

// Makes n more octets readable at index_, asking the source when the reader
// has one.
bool CdrReader::need(size_t n) {
  if (failed_) return false;
  if (n > remaining()) return fail();
  if (octets_.size() - index_ >= n) return true;
  if (!source_) return fail();
  octets_ = source_(index_ + n);
  return octets_.size() - index_ >= n || fail();
}

bool CdrReader::align(size_t n) {
  const size_t pad = Padding(position(), n);
  if (!need(pad)) return false;
  index_ += pad;
  return true;
}

template <class T>
bool CdrReader::get_number(T& v) {
  if (!align(sizeof(T)) || !need(sizeof(T))) return false;
  T got;
  std::memcpy(&got, octets_.data() + index_, sizeof(T));
  index_ += sizeof(T);
  v = NeedsSwap(order_) ? Swapped(got) : got;
  return true;
}

bool CdrReader::get_octet(uint8_t& v) {
  if (!need(1)) return false;
  v = octets_[index_++];
  return true;
}

bool CdrReader::get_ushort(uint16_t& v) { return get_number(v); }
bool CdrReader::get_ulong(uint32_t& v) { return get_number(v); }
bool CdrReader::get_long(int32_t& v) { return get_number(v); }

bool CdrReader::get_raw(size_t count, std::span<const uint8_t>& out) {
  if (!need(count)) return false;
  out = octets_.subspan(index_, count);
  index_ += count;
  return true;
}

bool CdrReader::get_raw(size_t count, std::vector<uint8_t>& out) {
  std::span<const uint8_t> view;
  if (!get_raw(count, view)) return false;
  out.assign(view.begin(), view.end());
  return true;
}

bool CdrReader::check_count(uint32_t count, size_t min_element_size) {
  if (failed_) return false;
  if (min_element_size == 0) min_element_size = 1;
  return count <= remaining() / min_element_size || fail();
}

bool CdrReader::get_string(std::string_view& out) {
  uint32_t count = 0;
  std::span<const uint8_t> chars;
  if (!get_ulong(count) || !check_count(count, 1) || !get_raw(count, chars)) return false;
  out = std::string_view(reinterpret_cast<const char*>(chars.data()), chars.size());
  return true;
}

bool CdrReader::get_string(std::string& out) {
  std::string_view view;
  if (!get_string(view)) return false;
  out.assign(view);
  return true;
}

bool CdrReader::get_octets(std::vector<uint8_t>& out) {
  uint32_t count = 0;
  return get_ulong(count) && check_count(count, 1) && get_raw(count, out);
}

CdrWriter BeginEncapsulation(ByteOrder order) {
  CdrWriter w(order, 0);
  w.put_octet(static_cast<uint8_t>(order));
  return w;
}

CdrReader OpenEncapsulation(std::span<const uint8_t> block) {
  CdrReader r(block, ByteOrder::kLittle, 0);
  uint8_t flag = 0;
  if (r.get_octet(flag)) r.set_order(ByteOrderFromOctet(flag));
  return r;
}

}  // namespace sim
