// Turns the reply a request is due into what the scripted faults that hit
// it put on the wire.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/cdr.h"
#include "sim/faults.h"
#include "sim/giop.h"
#include "sim/ior.h"

namespace sim {

// A reply message, complete but for its size field, and the size rule it
// usually follows.
struct PendingReply {
  CdrWriter message;
  giop::SizeField size;
};

struct Outgoing {
  std::vector<uint8_t> octets;
  bool close = false;  // end the connection after sending
};

class ReplyShaper {
 public:
  using ForwardTarget = std::function<Ior(const fault::LocationForward&)>;

  explicit ReplyShaper(std::vector<fault::Action> actions) : actions_(std::move(actions)) {}

  ByteOrder order(ByteOrder usual) const;
  // A reply that takes the place of the operation's, when a fault gives one.
  std::optional<PendingReply> replacement(uint32_t request_id, ByteOrder order,
                                          const ForwardTarget& forward) const;
  // The octets to send for `reply` and whether to close afterwards.
  Outgoing shape(PendingReply reply) const;

 private:
  template <class T>
  const T* get() const {
    for (const fault::Action& a : actions_) {
      if (const T* t = std::get_if<T>(&a)) return t;
    }
    return nullptr;
  }

  std::vector<fault::Action> actions_;
};

}  // namespace sim
