// A bare TCP client for talking to the simulated scanner byte by byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace simtest {

class RawSocket {
 public:
  explicit RawSocket(uint16_t port);  // connects to 127.0.0.1:port
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::vector<uint8_t>& octets);
  // Exactly n octets, or what arrived before end of stream or the time-out.
  std::vector<uint8_t> read(size_t n, int timeout_ms = 3000);
  // Everything until the peer closes (or the time-out).
  std::vector<uint8_t> read_to_end(int timeout_ms = 3000);
  // True when the peer closed its end within the time-out with nothing more sent.
  bool closed_by_peer(int timeout_ms = 3000);
  // True when nothing arrives within the time-out and the connection stays open.
  bool silent_for(int timeout_ms);
  void close();

 private:
  int fd_ = -1;
};

// Octets from text, for building messages by hand.
std::vector<uint8_t> Octets(const std::string& text);
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);
// A little- or big-endian unsigned long.
std::vector<uint8_t> Le32(uint32_t v);
std::vector<uint8_t> Be32(uint32_t v);
std::vector<uint8_t> Le16(uint16_t v);
std::string Hex(const std::vector<uint8_t>& octets);

}  // namespace simtest
