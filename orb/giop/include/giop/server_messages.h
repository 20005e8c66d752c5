// What a transport's server does with the messages of one connection: it
// serves Requests, passes LocateRequests over without an answer, and
// closes on anything else. Both servers read their connections through it.
#pragma once
#include "cindral/transport.h"
#include "giop/message.h"

class _Cindral_RunGate;
class _GIOP_DispatchFrame;

namespace GIOP_Transport {

// The transport's dispatch frame for a Request on the connection (one
// reference for the caller), or null.
using FrameMaker = _GIOP_DispatchFrame* (*)(_Cindral_Transport_ListeningPoint& connection,
                                            const GIOP::RequestHeader& header);

// Reads one message from the connection and serves it; false when the
// connection is to be closed (it broke, or cannot be read in step).
bool read_message(_Cindral_Transport_ListeningPoint& connection, FrameMaker make_frame);
// Serves one message, then every message the connection has received
// already: the endpoint has nothing more to say about those, so they are
// served before anyone waits on it again. Given a gate, only while its loop
// runs: a stopping server serves nothing more. false as read_message.
bool serve_received(_Cindral_Transport_ListeningPoint& connection, FrameMaker make_frame,
                    const _Cindral_RunGate* gate = nullptr);

// The 12-octet CloseConnection message (type 5, size 0), sent by `deadline`:
// nothing is sent when another sender holds the send lock until then (it is
// stuck on a peer that stopped reading), and the send waits for room only
// until then.
bool send_close_connection(_Cindral_Transport_ListeningPoint& connection,
                           _Cindral_Transport_ListeningPoint::Deadline deadline);

}  // namespace GIOP_Transport
