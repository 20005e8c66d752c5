#include "giop/message.h"

#include "cdr/cdr_stream.h"
#include "cindral/limits.h"
#include "cindral/transport_stream.h"
#include "iop/sequence_stream.h"

#include <cstring>

namespace GIOP {

_IOP_OctetSeq object_reference_request() {
  _IOP_SequenceOutStream out(kHeaderSize);
  const MessageHeader header(CINDRAL_HOST_BYTE_ORDER, ObjectReferenceRequest);
  if (!header.write(out) || !out.put_ulong(0)) return _IOP_OctetSeq();
  return out.octets();
}

namespace {

// Each writer below serves the abstract stream and, with its calls made
// direct and inline, the CDR stream every connection writes on.

// The eight octets in one block: magic, version, byte order, type.
template <class Out>
bool write_message_header(Out& out, const MessageHeader& header) {
  const uint8_t octets[8] = {uint8_t(header.magic[0]),      uint8_t(header.magic[1]),
                             uint8_t(header.magic[2]),      uint8_t(header.magic[3]),
                             uint8_t(header.version.major), uint8_t(header.version.minor),
                             uint8_t(header.byte_order != 0 ? 1 : 0), uint8_t(header.message_type)};
  return out.put_octets(octets, sizeof octets);
}

// A string's characters; none when they could not be had.
template <class Out>
bool write_chars(Out& out, const char* chars, uint32_t count) {
  return chars != nullptr && out.put_chars(chars, count);
}

// The fields between the service contexts and the principal. The key goes
// out as an octet sequence writes itself and the operation as a string
// marshals itself (a count, then the octets or characters), written from
// the caller's values rather than copies.
template <class Out>
bool write_fields(Out& out, const RequestFields& fields) {
  const uint32_t key_length = fields.object_key.length();
  const uint32_t name_length = uint32_t(fields.operation.length());
  return out.put_ulong(fields.request_id) && out.put_boolean(fields.response_expected) &&
         out.put_ulong(key_length) && (key_length == 0 || out.put_octets(fields.object_key.data(), key_length)) &&
         out.put_ulong(name_length) && (name_length == 0 || write_chars(out, fields.operation.c_str(), name_length));
}

// The count of an empty list of service contexts, and of an empty principal.
constexpr uint32_t kNone = 0;

}  // namespace

bool MessageHeader::write(_Cindral_Transport_OutStream& out) const { return write_message_header(out, *this); }
bool MessageHeader::write(CDR::OutStream& out) const { return write_message_header(out, *this); }

bool MessageHeader::parse(const uint8_t* octets) {
  std::memcpy(magic, octets, 4);
  version = Version{octets[4], octets[5]};
  if (version.major != 1 || version.minor != 0) return false;
  byte_order = octets[6];
  message_type = octets[7];
  return true;
}

bool ServiceContext::marshal(_Cindral_Transport_OutStream& out) const {
  return out.put_ulong(context_id) && context_data.write(out);
}

bool ServiceContext::unmarshal(_Cindral_Transport_InStream& in) {
  return in.get_ulong(context_id) && context_data.read(in);
}

bool write_service_contexts(_Cindral_Transport_OutStream& out, const ServiceContextList& list) {
  if (!out.put_long(int32_t(list.length()))) return false;
  for (uint32_t i = 0; i < list.length(); ++i)
    if (!list[i].marshal(out)) return false;
  return true;
}

namespace {

// The count of a list, checked before anything is allocated for it.
bool read_context_count(_Cindral_Transport_InStream& in, uint32_t& count) {
  int32_t stated = 0;
  if (!in.get_long(stated) || stated < 0) return false;
  count = uint32_t(stated);
  // An id and an empty octet sequence at the least.
  return cindral_count_fits(in, count, 8, sizeof(ServiceContext));
}

}  // namespace

bool read_service_contexts(_Cindral_Transport_InStream& in, ServiceContextList& list) {
  uint32_t count = 0;
  if (!read_context_count(in, count) || !list.set_length(count)) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!list[i].unmarshal(in)) return false;
  return true;
}

bool pass_service_contexts(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!read_context_count(in, count)) return false;
  if (count == 0) return true;
  ServiceContext passed;
  for (uint32_t i = 0; i < count; ++i)
    if (!passed.unmarshal(in)) return false;
  return true;
}

bool write_request_header(CDR::OutStream& out, const RequestFields& fields) {
  return out.put_long(kNone) && write_fields(out, fields) && out.put_ulong(kNone);
}

bool RequestHeader::write(_Cindral_Transport_OutStream& out) const {
  return write_service_contexts(out, service_context) &&
         write_fields(out, {request_id, response_expected, object_key, operation}) && requesting_principal.write(out);
}

bool RequestHeader::read(_Cindral_Transport_InStream& in) {
  return read_service_contexts(in, service_context) && in.get_ulong(request_id) &&
         in.get_boolean(response_expected) && object_key.read(in) && operation.unmarshal(in) &&
         requesting_principal.read(in);
}

bool ReplyHeader::write(_Cindral_Transport_OutStream& out) const {
  return write_service_contexts(out, service_context) && out.put_ulong(request_id) &&
         out.put_ulong(reply_status);
}

bool ReplyHeader::read(_Cindral_Transport_InStream& in) {
  return read_service_contexts(in, service_context) && in.get_ulong(request_id) &&
         in.get_ulong(reply_status);
}

}  // namespace GIOP
