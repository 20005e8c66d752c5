// Turns the reply a request is due into what the scripted faults that hit
// it put on the wire.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "sim/cdr.h"
#include "sim/faults.h"
#include "sim/giop.h"
#include "sim/ior.h"

namespace sim {

struct Outgoing {
  std::span<const uint8_t> octets;  // valid while the reply and the shaper are
  bool close = false;               // end the connection after sending
};

class ReplyShaper {
 public:
  using ForwardTarget = std::function<Ior(const fault::LocationForward&)>;

  explicit ReplyShaper(std::vector<fault::Action> actions) : actions_(std::move(actions)) {}

  // No fault hits the request: its reply goes out as it is.
  bool none() const { return actions_.empty(); }
  // A one-way request is answered all the same.
  bool answers_oneway() const { return get<fault::ReplyToOneway>() != nullptr; }
  ByteOrder order(ByteOrder usual) const;
  // Writes into `reply` the reply that takes the place of the operation's,
  // when a fault gives one: the size rule it follows.
  std::optional<giop::SizeField> replace(CdrWriter& reply, uint32_t request_id, ByteOrder order,
                                         const ForwardTarget& forward) const;
  // Finishes `reply`, a message complete but for its size field, whose size
  // usually follows `size`: the octets to send and whether to close afterwards.
  Outgoing shape(CdrWriter& reply, giop::SizeField size);

 private:
  template <class T>
  const T* get() const {
    for (const fault::Action& a : actions_) {
      if (const T* t = std::get_if<T>(&a)) return t;
    }
    return nullptr;
  }

  std::vector<fault::Action> actions_;
  std::vector<uint8_t> sent_;  // what goes out when the faults add to the reply
};

}  // namespace sim
