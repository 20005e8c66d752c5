// Messages a peer sends to the server, built octet by octet, and the Reply
// to the one Request every server test makes, derived by hand.
#pragma once
#include "wire_bytes.h"

#include <cstring>
#include <string>

namespace server_wire {

using wire::Bytes;
using wire::Be;
using wire::Cat;
using wire::Chars;
using wire::Le;

// Builds a message the way a peer of either byte order lays it out:
// alignment counts from the first octet of the header.
class Message {
 public:
  explicit Message(bool little = true) : little_(little) {}

  Message& octets(const Bytes& raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  Message& octet(uint8_t v) { return octets({v}); }
  Message& ulong(uint32_t v) {
    align(4);
    return octets(little_ ? Le(v) : Be(v));
  }
  Message& text(const std::string& s) { return ulong(uint32_t(s.size())).octets(Chars(s)); }
  Message& sequence(const Bytes& raw) { return ulong(uint32_t(raw.size())).octets(raw); }
  Message& real(double v) {
    align(8);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) octet(uint8_t(little_ ? bits >> (8 * i) : bits >> (8 * (7 - i))));
    return *this;
  }
  void align(size_t n) {
    while (bytes.size() % n != 0) bytes.push_back(0);
  }
  // The size field: the octets after the header.
  Message& sized() {
    const Bytes size = little_ ? Le(uint32_t(bytes.size() - 12)) : Be(uint32_t(bytes.size() - 12));
    std::copy(size.begin(), size.end(), bytes.begin() + 8);
    return *this;
  }

  Bytes bytes;

 private:
  bool little_;
};

// An object key in the keys form: byte order, the magic as raw characters,
// key A and key B as octet sequences.
inline Bytes Key(const std::string& magic, const std::string& a, const std::string& b) {
  Message key;
  key.octet(1).octets(Chars(magic)).sequence(Chars(a)).sequence(Chars(b));
  return key.bytes;
}

inline const Bytes kCalculatorKey = Key("IIOP1.0", "ORB1", "calc");

// A Request up to its arguments, with the size not known.
inline Message Request(uint32_t id, bool response, const std::string& operation, const Bytes& key = kCalculatorKey,
                uint8_t type = 0, bool little = true) {
  Message m(little);
  m.octets(Chars("GIOP")).octets({1, 0, uint8_t(little ? 1 : 0), type}).octets(Le(0xFFFFFFFF));
  m.ulong(0).ulong(id).octet(response ? 1 : 0).sequence(key).text(operation).sequence({});
  return m;
}

// add(2, 3) answered to request 5 by this (little-endian) host.
inline const Bytes kAddReply = Cat({
    Chars("GIOP"), {1, 0, 1, 1},  // version 1.0, little-endian, Reply
    Le(0xFFFFFFFF),               // size not known
    Le(0),                        // no service contexts
    Le(5),                        // request id
    Le(0),                        // NO_EXCEPTION
    Le(6),                        // result 2 * 3
    Le(5),                        // inout b: 2 + 3
    Le(3), Chars("sum"),          // out text, no NUL
});

}  // namespace server_wire
