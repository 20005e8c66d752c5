// GIOP 1.0 as the broker speaks it: the 12-octet message header, the Request
// and Reply headers with their service-context lists. Every message is
// written on a stream of its own, so alignment counts from the header's first
// octet; the size field is put and got by the caller right after the header.
#pragma once
#include "cindral/ms_seq.h"
#include "cindral/string.h"
#include "iop/octet_seq.h"

#include <cstdint>

class _Cindral_Transport_InStream;
class _Cindral_Transport_OutStream;
namespace CDR {
class OutStream;
}

namespace GIOP {

enum MsgType : int32_t {
  Request = 0,
  Reply = 1,
  CancelRequest = 2,
  LocateRequest = 3,
  LocateReply = 4,
  CloseConnection = 5,
  MessageError = 6,
  // The bootstrap's request for the device's object reference; its answer
  // is not a GIOP message.
  ObjectReferenceRequest = 7,
};

enum ReplyStatusType : uint32_t {
  NO_EXCEPTION = 0,
  USER_EXCEPTION = 1,
  SYSTEM_EXCEPTION = 2,
  LOCATION_FORWARD = 3,
};

// Octets of the header, the size field included.
constexpr uint32_t kHeaderSize = 12;
// The size of Requests and ordinary Replies: the end of the message is not known.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

struct Version {
  uint8_t major = 1;
  uint8_t minor = 0;
};

// The first eight octets of every message; the size follows them.
struct MessageHeader {
  // For reading: magic and version preset, the rest set by `read`.
  MessageHeader() = default;
  // For writing.
  MessageHeader(int32_t byte_order, int32_t message_type)
      : byte_order(byte_order), message_type(message_type) {}

  // "GIOP", the version, the byte order as a boolean, the type as an octet.
  bool write(_Cindral_Transport_OutStream& out) const;
  bool write(CDR::OutStream& out) const;  // the same, with no virtual call
  // The same eight octets as they lie; false when the version is not 1.0.
  // The magic is kept but not checked. The byte order is not applied: the
  // reader gives it to its stream before it gets the size.
  bool parse(const uint8_t* octets);

  char magic[4] = {'G', 'I', 'O', 'P'};
  Version version;
  int32_t byte_order = 0;
  int32_t message_type = 0;
};

// The bootstrap's object-reference request, as both bootstraps send it: a
// header of type 7 in the host's byte order and size 0, built in a memory
// stream; empty when it cannot be built.
_IOP_OctetSeq object_reference_request();

struct ServiceContext {
  bool marshal(_Cindral_Transport_OutStream& out) const;
  bool unmarshal(_Cindral_Transport_InStream& in);

  uint32_t context_id = 0;
  _IOP_OctetSeq context_data;
};

using ServiceContextList = MS_Seq<ServiceContext>;

// A signed count, then the contexts.
bool write_service_contexts(_Cindral_Transport_OutStream& out, const ServiceContextList& list);
// A count beyond what the stream can hold fails before anything is allocated.
bool read_service_contexts(_Cindral_Transport_InStream& in, ServiceContextList& list);
// Reads a list the same way and keeps nothing of it (a client's Replies).
bool pass_service_contexts(_Cindral_Transport_InStream& in);

// What a Request header carries besides its service contexts and principal,
// borrowed from whoever holds it.
struct RequestFields {
  uint32_t request_id;
  int32_t response_expected;
  const _IOP_OctetSeq& object_key;
  const _Cindral_String& operation;
};

// A Request header with no service contexts and an empty principal, as the
// client sends every Request, written from borrowed fields.
bool write_request_header(CDR::OutStream& out, const RequestFields& fields);

struct RequestHeader {
  bool write(_Cindral_Transport_OutStream& out) const;
  bool read(_Cindral_Transport_InStream& in);

  ServiceContextList service_context;
  uint32_t request_id = 0;
  int32_t response_expected = 1;
  _IOP_OctetSeq object_key;
  _Cindral_String operation;
  _IOP_OctetSeq requesting_principal;  // always empty
};

struct ReplyHeader {
  bool write(_Cindral_Transport_OutStream& out) const;
  // Reads the contexts (kept), the id and the status.
  bool read(_Cindral_Transport_InStream& in);

  ServiceContextList service_context;
  uint32_t request_id = 0;
  uint32_t reply_status = NO_EXCEPTION;
};

}  // namespace GIOP
