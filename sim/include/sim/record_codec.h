// Writes and reads the scan service's records member by member, in the order
// their `members` lists give, with CDR alignment before each value. Nothing
// else goes on the wire: no count, names or header.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/cdr.h"

namespace sim {
namespace codec {

struct Put {
  CdrWriter& w;
  void operator()(const uint8_t& v) { w.put_octet(v); }
  void operator()(const uint16_t& v) { w.put_ushort(v); }
  void operator()(const uint32_t& v) { w.put_ulong(v); }
  void operator()(const int32_t& v) { w.put_long(v); }
  void operator()(const std::string& v) { w.put_string(v); }
  void operator()(const std::vector<uint8_t>& v) { w.put_octets(v); }
  template <size_t N>
  void operator()(const std::array<uint8_t, N>& v) { w.put_raw(v); }
  template <class T>
  void operator()(const std::vector<T>& v) {
    w.put_ulong(static_cast<uint32_t>(v.size()));
    for (const T& e : v) (*this)(e);
  }
  template <class R>
  void operator()(const R& record) { R::members(record, *this); }
};

// The fewest octets one value of a type takes on the wire, alignment aside:
// the bound a received element count is checked against.
struct MinSize {
  size_t total = 0;
  void operator()(const uint8_t&) { total += 1; }
  void operator()(const uint16_t&) { total += 2; }
  void operator()(const uint32_t&) { total += 4; }
  void operator()(const int32_t&) { total += 4; }
  void operator()(const std::string&) { total += 4; }
  template <size_t N>
  void operator()(const std::array<uint8_t, N>&) { total += N; }
  template <class T>
  void operator()(const std::vector<T>&) { total += 4; }
  template <class R>
  void operator()(const R& record) { R::members(record, *this); }
};

template <class T>
size_t MinWireSize() {
  MinSize m;
  m(T{});
  return m.total;
}

struct Get {
  CdrReader& r;
  void operator()(uint8_t& v) { r.get_octet(v); }
  void operator()(uint16_t& v) { r.get_ushort(v); }
  void operator()(uint32_t& v) { r.get_ulong(v); }
  void operator()(int32_t& v) { r.get_long(v); }
  void operator()(std::string& v) { r.get_string(v); }
  void operator()(std::vector<uint8_t>& v) { r.get_octets(v); }
  template <size_t N>
  void operator()(std::array<uint8_t, N>& v) {
    std::vector<uint8_t> octets;
    if (r.get_raw(N, octets)) std::copy(octets.begin(), octets.end(), v.begin());
  }
  template <class T>
  void operator()(std::vector<T>& v) {
    uint32_t count = 0;
    if (!r.get_ulong(count) || !r.check_count(count, MinWireSize<T>())) return;
    v.resize(count);
    for (T& e : v) {
      if (!r.ok()) return;
      (*this)(e);
    }
  }
  template <class R>
  void operator()(R& record) { R::members(record, *this); }
};

}  // namespace codec

template <class R>
void PutRecord(CdrWriter& w, const R& record) {
  codec::Put put{w};
  put(record);
}

// A read that fails part-way leaves the members read so far in place.
template <class R>
bool GetRecord(CdrReader& r, R& record) {
  codec::Get get{r};
  get(record);
  return r.ok();
}

}  // namespace sim
