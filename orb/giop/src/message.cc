#include "giop/message.h"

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

// The eight octets in one block: magic, version, byte order, type.
bool MessageHeader::write(_Cindral_Transport_OutStream& out) const {
  const uint8_t octets[8] = {uint8_t(magic[0]),     uint8_t(magic[1]),      uint8_t(magic[2]),
                             uint8_t(magic[3]),     uint8_t(version.major), uint8_t(version.minor),
                             uint8_t(byte_order != 0 ? 1 : 0), uint8_t(message_type)};
  return out.put_octets(octets, sizeof octets);
}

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

bool read_service_contexts(_Cindral_Transport_InStream& in, ServiceContextList& list) {
  int32_t count = 0;
  if (!in.get_long(count) || count < 0) return false;
  // An id and an empty octet sequence at the least.
  if (!cindral_count_fits(in, uint32_t(count), 8, sizeof(ServiceContext))) return false;
  if (!list.set_length(uint32_t(count))) return false;
  for (uint32_t i = 0; i < uint32_t(count); ++i)
    if (!list[i].unmarshal(in)) return false;
  return true;
}

// The operation goes out as a string marshals itself (a count, then the
// characters), written from the header's own string rather than a copy.
bool RequestHeader::write(_Cindral_Transport_OutStream& out) const {
  const uint32_t name_length = uint32_t(operation.length());
  return write_service_contexts(out, service_context) && out.put_ulong(request_id) &&
         out.put_boolean(response_expected) && object_key.write(out) && out.put_ulong(name_length) &&
         (name_length == 0 || operation.write_chars(out)) && requesting_principal.write(out);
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
