// A raw client of the scanner's scan service: builds requests with the
// scanner's own (separately checked) encoder and reads replies straight off
// the socket, so a reply of unknown size is read exactly to its last value.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "raw_socket.h"
#include "sim/cdr.h"
#include "sim/giop.h"

namespace simtest {

using ArgWriter = std::function<void(sim::CdrWriter&)>;

// A reader's source that receives from the socket exactly the octets the
// reader asks for, nothing past them, into `taken`.
struct ExactSource {
  RawSocket& socket;
  std::vector<uint8_t>& taken;
  std::span<const uint8_t> operator()(size_t total);
};

std::vector<uint8_t> RequestBytes(uint32_t id, const std::string& object, const std::string& op,
                                  const ArgWriter& args = {}, bool response = true,
                                  sim::ByteOrder order = sim::ByteOrder::kLittle,
                                  const std::string& key_a = "scansim");

class Session {
 public:
  explicit Session(uint16_t port) : socket_(port) {}
  Session(const Session&) = delete;  // its reader's source refers to its members
  Session& operator=(const Session&) = delete;
  RawSocket& socket() { return socket_; }

  bool send(uint32_t id, const std::string& object, const std::string& op,
            const ArgWriter& args = {}, bool response = true,
            sim::ByteOrder order = sim::ByteOrder::kLittle) {
    return socket_.send(RequestBytes(id, object, op, args, response, order));
  }
  // Reads a message header and, for a Reply, its reply header; body() then
  // reads the rest from the socket as it is asked for.
  bool read_reply(sim::giop::Header& h, sim::giop::ReplyHeader& rh);
  sim::CdrReader& body() { return *body_; }
  // Header and every octet read so far of the last message.
  std::vector<uint8_t> octets_so_far() const;

 private:
  RawSocket socket_;
  std::vector<uint8_t> head_;
  std::vector<uint8_t> taken_;  // the body's octets read so far
  ExactSource source_{socket_, taken_};
  std::optional<sim::CdrReader> body_;
};

}  // namespace simtest
