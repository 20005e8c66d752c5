/*
 * Applies the scripted faults to a request's reply. The byte order and a possible replacement are
 * settled while the reply is being written; shape then finishes it, adds or cuts octets, and says
 * whether to close. Faults combine, but of several of the same kind only the first in the list
 * counts.
 */
#include "reply_faults.h"

#include <algorithm>

namespace sim {
namespace {

// Where the request id and the body of a Reply start: after the 12-octet
// header and, for the id, the empty context list.
constexpr size_t kRequestIdOffset = 16;
// 12 octets of header, then 4 each for the empty context list, the request id and the reply
// status.
constexpr size_t kBodyOffset = 24;

void Append(std::vector<uint8_t>& to, std::span<const uint8_t> octets) {
  to.insert(to.end(), octets.begin(), octets.end());
}

}  // namespace

ByteOrder ReplyShaper::order(ByteOrder usual) const {
  return get<fault::BigEndian>() ? ByteOrder::kBig : usual;
}

// One replacement at most: the tests run in a fixed order, whatever the order of the actions, and
// the first that matches wins. No value means the operation's own reply stands.
std::optional<giop::SizeField> ReplyShaper::replace(CdrWriter& reply, uint32_t request_id,
                                                    ByteOrder order,
                                                    const ForwardTarget& forward) const {
  using giop::SizeField;
  if (const auto* e = get<fault::SystemException>()) {
    giop::BeginSystemExceptionReply(reply, order, request_id, e->repository_id, e->minor,
                                    e->completed);
    return SizeField::kExact;
  }
  if (const auto* e = get<fault::UserException>()) {
    giop::BeginReply(reply, order, request_id, giop::kUserException);
    reply.put_string(e->repository_id);
    reply.put_raw(e->members);
    return SizeField::kExact;
  }
  if (const auto* f = get<fault::LocationForward>()) {
    giop::BeginReply(reply, order, request_id, giop::kLocationForward);
    PutIor(reply, forward(*f));
    return SizeField::kUnknown;
  }
  if (const auto* s = get<fault::ReplyStatus>()) {
    giop::BeginReply(reply, order, request_id, s->status);
    return SizeField::kUnknown;
  }
  return std::nullopt;
}

Outgoing ReplyShaper::shape(CdrWriter& reply, giop::SizeField size) {
  if (none()) return {giop::Finish(reply, size)};
  // Silence outweighs every other fault: nothing is sent and the connection stays open.
  if (get<fault::Silence>()) return {};

  if (get<fault::ExactSize>()) size = giop::SizeField::kExact;
  if (get<fault::UnknownSize>()) size = giop::SizeField::kUnknown;
  if (const auto* c = get<fault::OversizedCount>()) {
    // Offsets count from the start of the body, so 0 overwrites its first four octets, at 24 in
    // the message.
    reply.patch_ulong(kBodyOffset + c->body_offset, c->count);
  }
  const auto* trailing = get<fault::TrailingBytes>();
  if (trailing) {
    // Put before Finish, the octets are part of the message; otherwise they are added behind it
    // further down. Either way the size is made exact, even against UnknownSize, so that it shows
    // which side of the end they are on.
    if (trailing->inside_size) reply.put_raw(trailing->octets);
    size = giop::SizeField::kExact;
  }

  Outgoing out;
  // The returned octets can point into this buffer, so another call to shape invalidates those of
  // the one before.
  sent_.clear();
  bool send_real = true;
  if (const auto* c = get<fault::CloseConnection>()) {
    Append(sent_, giop::BareMessage(reply.order(), giop::MsgType::kCloseConnection));
    out.close = c->then_close;
    send_real = !c->then_close;
  }
  if (const auto* u = get<fault::UnknownRequestId>(); u && send_real) {
    // A copy, so that the real reply keeps its own request id.
    CdrWriter stray = reply;
    stray.patch_ulong(kRequestIdOffset, u->request_id);
    Append(sent_, giop::Finish(stray, size));
    send_real = u->then_real_reply;
  }
  if (send_real) {
    Append(sent_, giop::Finish(reply, size));
    if (trailing && !trailing->inside_size) Append(sent_, trailing->octets);
  }
  if (const auto* c = get<fault::Cut>()) {
    // Comes last, so the limit counts everything gathered above, extra messages included. The
    // minimum keeps a limit beyond the end from padding the buffer with zeros.
    sent_.resize(std::min(sent_.size(), c->after));
    out.close = true;
  }
  out.octets = sent_;
  return out;
}

}  // namespace sim
