// GIOP 1.0 as the scanner speaks it: the 12-octet header, the Request and
// Reply headers, and building whole messages. Building a message and
// decoding one are kept apart so that each can be checked on bytes.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cdr.h"

namespace sim::giop {

enum class MsgType : uint8_t {
  kRequest = 0,
  kReply = 1,
  kCancelRequest = 2,
  kLocateRequest = 3,
  kLocateReply = 4,
  kCloseConnection = 5,
  kMessageError = 6,
  kObjectRefRequest = 7,  // the bootstrap's request for the device's reference
};

enum ReplyStatus : uint32_t {
  kNoException = 0,
  kUserException = 1,
  kSystemException = 2,
  kLocationForward = 3,
};

constexpr size_t kHeaderSize = 12;
// Requests and ordinary replies carry this size: the end is not known.
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;

struct Header {
  std::array<uint8_t, 4> magic{};
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t order_octet = 0;
  uint8_t type = 0;
  uint32_t size = 0;

  ByteOrder order() const { return ByteOrderFromOctet(order_octet); }
  bool is_1_0() const { return major == 1 && minor == 0; }
  bool size_known() const { return size != kUnknownSize; }
};

// Decodes the 12 header octets (the size in the order the header names).
// Fails only on fewer than 12 octets: the caller decides what to check.
bool DecodeHeader(std::span<const uint8_t> octets, Header& out);

struct ServiceContext {
  uint32_t id = 0;
  std::vector<uint8_t> data;
};

struct RequestHeader {
  std::vector<ServiceContext> contexts;
  uint32_t request_id = 0;
  uint8_t response_expected = 1;
  std::vector<uint8_t> object_key;
  std::string operation;
  std::vector<uint8_t> principal;
};

// A Request header as a server reads it: its values are views into the
// reader's octets (the contexts and the principal are checked and passed over).
struct RequestHeaderView {
  uint32_t request_id = 0;
  uint8_t response_expected = 1;
  std::span<const uint8_t> object_key;
  std::string_view operation;
};

struct ReplyHeader {
  std::vector<ServiceContext> contexts;
  uint32_t request_id = 0;
  uint32_t reply_status = 0;
};

// Decoders read from a reader positioned just after the message header
// (origin 12, the header's byte order).
bool DecodeRequestHeader(CdrReader& in, RequestHeaderView& out);
bool DecodeReplyHeader(CdrReader& in, ReplyHeader& out);

// How a finished message states its size.
enum class SizeField { kUnknown, kExact };

// Starts a message: the 12-octet header with its size left open. Alignment of
// what follows counts from the header's first octet. The form with a writer
// starts it there, over what the writer held.
CdrWriter BeginMessage(ByteOrder order, MsgType type);
void BeginMessage(CdrWriter& into, ByteOrder order, MsgType type);
// Fills in the size field: 0xFFFFFFFF, or the octets after the header.
// The message's octets (valid as the writer's are).
std::span<const uint8_t> Finish(CdrWriter& message, SizeField size);
std::vector<uint8_t> FinishMessage(CdrWriter&& message, SizeField size);

// A Request message up to its arguments.
CdrWriter BeginRequest(ByteOrder order, const RequestHeader& header);
// A Reply message up to its body: an empty context list, the id, the status.
void BeginReply(CdrWriter& into, ByteOrder order, uint32_t request_id, uint32_t status);
// A header-only message (CloseConnection, MessageError, the bootstrap request).
std::vector<uint8_t> BareMessage(ByteOrder order, MsgType type);

// System exceptions by kind, in the order of this system's table.
enum class SystemException : uint32_t {
  kUnknown = 0,
  kBadParameter,
  kCommunicationFailure,
  kInvalidObjRef,
  kNonexistentObject,
  kInternal,
  kMarshaling,
  kBadOperation,
  kNoResponse,
  kTransient,
  kMemoryAllocation,
  kNoPermission,
  kSystemException,
};
enum Completion : uint32_t { kCompletedYes = 0, kCompletedNo = 1, kCompletedMaybe = 2 };

std::string_view RepositoryId(SystemException kind);

// A system-exception Reply, complete but for its size field: the repository
// id, then minor and completed. Such replies carry their exact size.
void BeginSystemExceptionReply(CdrWriter& into, ByteOrder order, uint32_t request_id,
                               std::string_view repository_id, uint32_t minor,
                               uint32_t completed);

}  // namespace sim::giop
