/*
 * Makes the frames that the server's readers serve IIOP requests with, and reads a request's
 * target keys under the magic that IIOP profiles use.
 */
#include "iiop/dispatch_frame.h"

#include "iiop/profile.h"

#include <new>

_GIOP_DispatchFrame* _IIOP_DispatchFrame::make(_Cindral_Transport_ListeningPoint& connection,
                                               const GIOP::RequestHeader& header) {
  return usable(new (std::nothrow) _IIOP_DispatchFrame(connection, header));
}

bool _IIOP_DispatchFrame::read_target(CDR::InStream& in) { return read_target_keys(in, _IIOP_Profile::kKeyMagic); }
