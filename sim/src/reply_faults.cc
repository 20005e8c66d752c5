#include "reply_faults.h"

#include <algorithm>

namespace sim {
namespace {

// Where the request id and the body of a Reply start: after the 12-octet
// header and, for the id, the empty context list.
constexpr size_t kRequestIdOffset = 16;
constexpr size_t kBodyOffset = 24;

void Append(std::vector<uint8_t>& to, std::vector<uint8_t>&& octets) {
  if (to.empty()) {
    to = std::move(octets);  // the usual reply: nothing before it, no copy
    return;
  }
  to.insert(to.end(), octets.begin(), octets.end());
}

}  // namespace

ByteOrder ReplyShaper::order(ByteOrder usual) const {
  return get<fault::BigEndian>() ? ByteOrder::kBig : usual;
}

std::optional<PendingReply> ReplyShaper::replacement(uint32_t request_id, ByteOrder order,
                                                     const ForwardTarget& forward) const {
  using giop::SizeField;
  if (const auto* e = get<fault::SystemException>()) {
    return PendingReply{giop::BeginSystemExceptionReply(order, request_id, e->repository_id,
                                                        e->minor, e->completed),
                        SizeField::kExact};
  }
  if (const auto* e = get<fault::UserException>()) {
    CdrWriter w = giop::BeginReply(order, request_id, giop::kUserException);
    w.put_string(e->repository_id);
    w.put_raw(e->members);
    return PendingReply{std::move(w), SizeField::kExact};
  }
  if (const auto* f = get<fault::LocationForward>()) {
    CdrWriter w = giop::BeginReply(order, request_id, giop::kLocationForward);
    PutIor(w, forward(*f));
    return PendingReply{std::move(w), SizeField::kUnknown};
  }
  if (const auto* s = get<fault::ReplyStatus>()) {
    return PendingReply{giop::BeginReply(order, request_id, s->status), SizeField::kUnknown};
  }
  return std::nullopt;
}

Outgoing ReplyShaper::shape(PendingReply reply) const {
  Outgoing out;
  if (get<fault::Silence>()) return out;

  giop::SizeField size = reply.size;
  if (get<fault::ExactSize>()) size = giop::SizeField::kExact;
  if (get<fault::UnknownSize>()) size = giop::SizeField::kUnknown;
  if (const auto* c = get<fault::OversizedCount>()) {
    reply.message.patch_ulong(kBodyOffset + c->body_offset, c->count);
  }
  const auto* trailing = get<fault::TrailingBytes>();
  if (trailing) {
    if (trailing->inside_size) reply.message.put_raw(trailing->octets);
    size = giop::SizeField::kExact;
  }

  bool send_real = true;
  if (const auto* c = get<fault::CloseConnection>()) {
    Append(out.octets, giop::BareMessage(reply.message.order(), giop::MsgType::kCloseConnection));
    out.close = c->then_close;
    send_real = !c->then_close;
  }
  if (const auto* u = get<fault::UnknownRequestId>(); u && send_real) {
    CdrWriter stray = reply.message;
    stray.patch_ulong(kRequestIdOffset, u->request_id);
    Append(out.octets, giop::FinishMessage(std::move(stray), size));
    send_real = u->then_real_reply;
  }
  if (send_real) {
    Append(out.octets, giop::FinishMessage(std::move(reply.message), size));
    if (trailing && !trailing->inside_size) Append(out.octets, std::vector<uint8_t>(trailing->octets));
  }
  if (const auto* c = get<fault::Cut>()) {
    out.octets.resize(std::min(out.octets.size(), c->after));
    out.close = true;
  }
  return out;
}

}  // namespace sim
