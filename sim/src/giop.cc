/*
 * Encodes and decodes GIOP 1.0 messages on top of the CDR reader and writer. A message is begun
 * with a 12-octet header whose size is still zero, the caller appends the body, and finishing it
 * fills in the size. The request, reply and exception functions build on that and write their
 * fields in wire order. Decoding takes the fixed header first, since its order octet tells how to
 * read the rest, and then the request or reply header from a reader.
 */
#include "sim/giop.h"

#include <algorithm>
#include <cstring>

namespace sim::giop {
namespace {

// Indexed by the value of SystemException, so the order must match that enumeration. The first
// entry doubles as the fallback in RepositoryId.
constexpr std::string_view kSystemExceptionIds[] = {
    "IDL:CORBA/Unknown:1.0",           "IDL:CORBA/BadParameter:1.0",
    "IDL:CORBA/CommunicationFailure:1.0", "IDL:CORBA/InvalidObjRef:1.0",
    "IDL:CORBA/NonexistentObject:1.0", "IDL:CORBA/Internal:1.0",
    "IDL:CORBA/Marshaling:1.0",        "IDL:CORBA/BadOperation:1.0",
    "IDL:CORBA/NoResponse:1.0",        "IDL:CORBA/Transient:1.0",
    "IDL:CORBA/MemoryAllocation:1.0",  "IDL:CORBA/NoPermission:1.0",
    "IDL:CORBA/SystemException:1.0",
};

// A context is at least its id and the count of its data.
constexpr size_t kMinContextSize = 8;

bool DecodeContexts(CdrReader& in, std::vector<ServiceContext>& out) {
  uint32_t count = 0;
  // The count comes off the wire and is checked against the smallest possible context before the
  // resize, so that a corrupt value fails instead of allocating a vast list.
  if (!in.get_ulong(count) || !in.check_count(count, kMinContextSize)) return false;
  out.resize(count);
  for (ServiceContext& c : out) {
    if (!in.get_ulong(c.id) || !in.get_octets(c.data)) return false;
  }
  return true;
}

// Checks the contexts and passes over them.
bool SkipContexts(CdrReader& in) {
  uint32_t count = 0;
  if (!in.get_ulong(count) || !in.check_count(count, kMinContextSize)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    std::span<const uint8_t> data;
    if (!in.get_ulong(id) || !in.get_octets(data)) return false;
  }
  return true;
}

}  // namespace

bool DecodeHeader(std::span<const uint8_t> octets, Header& out) {
  if (octets.size() < kHeaderSize) return false;
  // The magic and version are copied, not judged: any 12 octets decode successfully, and the
  // caller decides whether they are GIOP.
  std::copy_n(octets.begin(), 4, out.magic.begin());
  out.major = octets[4];
  out.minor = octets[5];
  out.order_octet = octets[6];
  out.type = octets[7];
  // Read as it lies in memory and swapped if the sender's order differs from the host's, which is
  // why the order octet is stored first. A big-endian 00 00 00 10 reads as 0x10000000 on a
  // little-endian host and is swapped to 16.
  std::memcpy(&out.size, octets.data() + 8, sizeof out.size);
  if (cdr_detail::NeedsSwap(out.order())) out.size = cdr_detail::Swapped(out.size);
  return true;
}

bool DecodeRequestHeader(CdrReader& in, RequestHeaderView& out) {
  std::span<const uint8_t> principal;
  // The chain follows the wire order and stops at the first failure, so `out` may be partly filled
  // when this returns false. The principal is read only to leave the reader where the arguments
  // start.
  return SkipContexts(in) && in.get_ulong(out.request_id) &&
         in.get_octet(out.response_expected) && in.get_octets(out.object_key) &&
         in.get_string(out.operation) && in.get_octets(principal);
}

bool DecodeReplyHeader(CdrReader& in, ReplyHeader& out) {
  // Keeps the contexts, unlike the request side, which only passes over them.
  return DecodeContexts(in, out.contexts) && in.get_ulong(out.request_id) &&
         in.get_ulong(out.reply_status);
}

void BeginMessage(CdrWriter& into, ByteOrder order, MsgType type) {
  into.restart(order);
  // The size is filled in by Finish.
  const uint8_t header[kHeaderSize] = {'G', 'I', 'O', 'P', 1, 0, static_cast<uint8_t>(order),
                                       static_cast<uint8_t>(type), 0, 0, 0, 0};
  into.put_raw(header);
}

CdrWriter BeginMessage(ByteOrder order, MsgType type) {
  CdrWriter w(order);
  BeginMessage(w, order, type);
  return w;
}

std::span<const uint8_t> Finish(CdrWriter& message, SizeField size) {
  // The size field counts what follows the header: a message of 36 octets states 24. The message
  // must hold at least its header, or the subtraction would wrap.
  const uint32_t body = static_cast<uint32_t>(message.size() - kHeaderSize);
  message.patch_ulong(8, size == SizeField::kExact ? body : kUnknownSize);
  // A view of the writer's own buffer, valid only until the writer changes or goes away;
  // FinishMessage hands out the octets themselves instead.
  return message.written();
}

std::vector<uint8_t> FinishMessage(CdrWriter&& message, SizeField size) {
  Finish(message, size);
  return message.take();
}

CdrWriter BeginRequest(ByteOrder order, const RequestHeader& header) {
  CdrWriter w = BeginMessage(order, MsgType::kRequest);
  // The field order mirrors DecodeRequestHeader and has to change along with it. The caller
  // appends the arguments after the principal and then finishes the message.
  w.put_ulong(static_cast<uint32_t>(header.contexts.size()));
  for (const ServiceContext& c : header.contexts) {
    w.put_ulong(c.id);
    w.put_octets(c.data);
  }
  w.put_ulong(header.request_id);
  w.put_octet(header.response_expected);
  w.put_octets(header.object_key);
  w.put_string(header.operation);
  w.put_octets(header.principal);
  return w;
}

void BeginReply(CdrWriter& into, ByteOrder order, uint32_t request_id, uint32_t status) {
  BeginMessage(into, order, MsgType::kReply);
  into.put_ulong(0);  // no service contexts
  into.put_ulong(request_id);
  into.put_ulong(status);
}

std::vector<uint8_t> BareMessage(ByteOrder order, MsgType type) {
  // A header without a body, so the exact size is 0.
  return FinishMessage(BeginMessage(order, type), SizeField::kExact);
}

std::string_view RepositoryId(SystemException kind) {
  const auto i = static_cast<size_t>(kind);
  // A value outside the table is reported as Unknown instead of reading past its end.
  return i < std::size(kSystemExceptionIds) ? kSystemExceptionIds[i] : kSystemExceptionIds[0];
}

void BeginSystemExceptionReply(CdrWriter& into, ByteOrder order, uint32_t request_id,
                               std::string_view repository_id, uint32_t minor,
                               uint32_t completed) {
  // The exception is an ordinary reply with its own status; the three values that follow stand
  // where the results would be. The message is left open, and the caller still has to finish it.
  BeginReply(into, order, request_id, kSystemException);
  into.put_string(repository_id);
  into.put_ulong(minor);
  into.put_ulong(completed);
}

}  // namespace sim::giop
