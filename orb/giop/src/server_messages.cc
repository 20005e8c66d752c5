/*
 * Takes GIOP messages off a server connection one at a time, each step answering whether the next
 * message can be read after it. serve_received loops over read_message, which hands a Request to a
 * dispatch frame and reads past a LocateRequest; a false from it ends the loop.
 */
#include "giop/server_messages.h"

#include "cindral/run_gate.h"
#include "giop/dispatch_frame.h"
#include "giop/message_start.h"
#include "giop/transport_stream.h"

namespace GIOP_Transport {

namespace {

bool dispatch_request(InStream& in, _Cindral_Transport_ListeningPoint& connection, FrameMaker make_frame) {
  GIOP::RequestHeader header;
  if (!header.read(in)) return false;
  // The frame may come back null, and the chain then stops before using it. Reading the header has
  // left the stream at the arguments, which dispatch has read before it returns.
  const _GIOP_DispatchFrameRef frame = _GIOP_DispatchFrameRef::adopt(make_frame(connection, header));
  return !frame.is_null() && frame->read_target(in) && frame->dispatch();
}

// Nobody is told where an object is: the request is read so that the next
// message starts in step, and left unanswered.
bool pass_locate_request(InStream& in) {
  uint32_t request_id = 0;
  _IOP_OctetSeq object_key;
  if (!in.get_ulong(request_id) || !object_key.read(in)) return false;
  // A stated size lets octets after the key be skipped; with an unknown size the message is taken
  // to end at the key.
  return !in.end_known() || in.skip_to_end();
}

}  // namespace

bool read_message(_Cindral_Transport_ListeningPoint& connection, FrameMaker make_frame) {
  CDR::InStream* raw = connection.new_in_stream();
  if (raw == nullptr) return false;
  auto* in = static_cast<InStream*>(raw->cast(InStream::class_id()));
  // Stays false for a type not handled below, such as Reply, so that ends the loop as a failed
  // read does.
  bool in_step = false;
  GIOP::MessageHeader header;
  if (in != nullptr && read_message_start(*in, header)) {
    if (header.message_type == GIOP::Request)
      in_step = dispatch_request(*in, connection, make_frame);
    else if (header.message_type == GIOP::LocateRequest)
      in_step = pass_locate_request(*in);
  }
  connection.delete_in_stream(raw);
  return in_step;
}

bool serve_received(_Cindral_Transport_ListeningPoint& connection, FrameMaker make_frame,
                    const _Cindral_RunGate* gate) {
  // The gate is looked at only between messages: the first is read whatever its state, and one
  // that is begun gets finished.
  do {
    if (!read_message(connection, make_frame)) return false;
  } while (connection.buffered() > 0 && (gate == nullptr || gate->running()));
  return true;
}

bool send_close_connection(_Cindral_Transport_ListeningPoint& connection,
                           _Cindral_Transport_ListeningPoint::Deadline deadline) {
  if (!connection.lock_send_until(deadline)) return false;
  bool sent = false;
  if (CDR::OutStream* out = connection.new_out_stream()) {  // takes the lock again, at once
    set_deadline(*out, deadline);
    const bool written = GIOP::MessageHeader(CINDRAL_HOST_BYTE_ORDER, GIOP::CloseConnection).write(*out) &&
                         out->put_ulong(0);
    // Finishing stands before the test of written, so the stream is finished even after a failed
    // write.
    sent = connection.finish_out_stream(out) && written;
  }
  connection.unlock_send();
  return sent;
}

}  // namespace GIOP_Transport
