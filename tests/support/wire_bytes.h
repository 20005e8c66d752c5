// Octets written by hand for wire tests: text, joins, unsigned longs in
// either byte order, and the GIOP pieces that tests of both sides need.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wire {

using Bytes = std::vector<uint8_t>;

inline Bytes Chars(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
inline Bytes Le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes Be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Fields in the byte order a little- or big-endian message names.
inline Bytes Ulong(bool little, uint32_t v) { return little ? Le(v) : Be(v); }
inline Bytes Ushort(bool little, uint16_t v) {
  return little ? Bytes{uint8_t(v), uint8_t(v >> 8)} : Bytes{uint8_t(v >> 8), uint8_t(v)};
}

// The body of a TCP profile for 127.0.0.1 and `port`, as an encapsulation.
inline Bytes LoopbackProfileBody(bool little, uint16_t port, const Bytes& key) {
  return Cat({
      {uint8_t(little ? 1 : 0), 1, 0, 0},    // byte order, version 1.0, a pad
      Ulong(little, 9), Chars("127.0.0.1"),  // the host, without a NUL (offsets 4 to 16)
      {0},                                   // a pad: the port is at 18
      Ushort(little, port),
      Ulong(little, uint32_t(key.size())), key,  // the object key (offset 20)
  });
}

// A Reply of unknown size: header, no service contexts, the request id and
// the status; the body follows from offset 24.
inline Bytes Reply(bool little, uint32_t id, uint32_t status, const Bytes& body) {
  return Cat({Chars("GIOP"), {1, 0, uint8_t(little ? 1 : 0), 1}, Ulong(little, 0xFFFFFFFF), Ulong(little, 0),
              Ulong(little, id), Ulong(little, status), body});
}

}  // namespace wire
