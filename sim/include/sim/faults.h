// Scripted misbehaviour. A test picks rows from this small table and hands
// them to the scanner; each row names the operation it hits and which of its
// requests (the nth, or all of them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/giop.h"

namespace sim {
namespace fault {

// Reply with a system exception (exact size) instead of performing the call.
struct SystemException {
  std::string repository_id;
  uint32_t minor = 0;
  uint32_t completed = giop::kCompletedNo;
};
// Reply with status USER_EXCEPTION: the repository id, then `members` raw.
struct UserException {
  std::string repository_id;
  std::vector<uint8_t> members;
};
// Reply with LOCATION_FORWARD to an object of this scanner (empty: the one
// asked, which every matching request then forwards again: a loop), or to
// another host and port.
struct LocationForward {
  std::string object;
  std::string host;   // empty: the scanner's own
  uint16_t port = 0;  // 0: the scanner's own
};
// Reply with an arbitrary status and an empty body.
struct ReplyStatus {
  uint32_t status = 7;
};
// The reply states its exact size, or 0xFFFFFFFF, against the usual rule.
struct ExactSize {};
struct UnknownSize {};
// The reply is written big-endian.
struct BigEndian {};
// Send only the first `after` octets of what was due, then close.
struct Cut {
  size_t after = 16;
};
// Send nothing for this request; the connection stays open.
struct Silence {};
// Send a CloseConnection message; then close, or send the reply after all.
struct CloseConnection {
  bool then_close = true;
};
// First send the reply under a request id that was never asked for; then the
// real reply, or nothing more.
struct UnknownRequestId {
  uint32_t request_id = 0xDEAD;
  bool then_real_reply = true;
};
// Overwrite the unsigned long at `body_offset` octets into the reply body
// (the first count after a result is at 4) with `count`.
struct OversizedCount {
  size_t body_offset = 4;
  uint32_t count = 0x7FFFFFF0;
};
// Octets straight after the reply: outside its (then exact) size, or inside
// it, after the last value.
struct TrailingBytes {
  std::vector<uint8_t> octets;
  bool inside_size = false;
};

// Answer a one-way request with a Reply all the same.
struct ReplyToOneway {};

using Action = std::variant<SystemException, UserException, LocationForward, ReplyStatus,
                            ExactSize, UnknownSize, BigEndian, Cut, Silence, CloseConnection,
                            UnknownRequestId, OversizedCount, TrailingBytes, ReplyToOneway>;

}  // namespace fault

struct Fault {
  std::string operation;    // empty: every request
  uint32_t occurrence = 0;  // the nth request of that operation, from 1; 0: all
  fault::Action action;
};

// How the bootstrap answers; by default a big-endian length and the text.
struct BootstrapScript {
  std::optional<std::string> text;          // replaces the "IOR:" text
  std::optional<uint32_t> declared_length;  // replaces the length field
  std::optional<size_t> cut_after;          // octets of the answer sent before closing
  bool silent = false;                      // answer nothing, keep the connection open
  int answer_after_ms = 0;                  // a slow device: the answer only after this long
};

}  // namespace sim
