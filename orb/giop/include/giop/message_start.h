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

}  // namespace GIOP_Transport
