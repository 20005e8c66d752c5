// The start of every incoming message: the 12-octet header read in one
// piece, its byte order applied, and the end of the message set from the
// size (unless it is not known).
#pragma once
#include "giop/message.h"
#include "giop/transport_stream.h"

namespace GIOP_Transport {

// false when the header cannot be read, is not version 1.0, or states a
// size above the cap: nothing of the body has been read then.
bool read_message_start(InStream& in, GIOP::MessageHeader& header);

// Offers the frames of the layer above that lie on `connection` before the
// next message (see _Cindral_ForeignFrames) to the connection's reader of
// them: those that have begun to arrive by `look_until`, each read by
// `frame_deadline`. false when the reader refused one: the connection is out
// of step. Without a reader nothing is offered.
bool pass_foreign_frames(_Cindral_Transport_ListeningPoint& connection, _Cindral_Transport_ListeningPoint::Deadline look_until,
                         _Cindral_Transport_ListeningPoint::Deadline frame_deadline);

}  // namespace GIOP_Transport
