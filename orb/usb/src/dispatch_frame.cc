/*
 * Makes the dispatch frame for one request on a connection and reads the request's target keys
 * under the USB profile's key magic.
 */
#include "usb/dispatch_frame.h"

#include "usb/profile.h"

#include <new>

_GIOP_DispatchFrame* _UsbIOP_DispatchFrame::make(_Cindral_Transport_ListeningPoint& connection,
                                                 const GIOP::RequestHeader& header) {
  return usable(new (std::nothrow) _UsbIOP_DispatchFrame(connection, header));
}

bool _UsbIOP_DispatchFrame::read_target(CDR::InStream& in) { return read_target_keys(in, _UsbIOP_Profile::kKeyMagic); }
