// A Request that came over USB: its object key is in the keys form that
// the USB profiles of this broker write ("USBIOP1.0").
#pragma once
#include "giop/dispatch_frame.h"

class _UsbIOP_DispatchFrame : public _GIOP_DispatchFrame {
 public:
  // A new frame (one reference for the caller), or null.
  static _GIOP_DispatchFrame* make(_Cindral_Transport_ListeningPoint& connection, const GIOP::RequestHeader& header);

  bool read_target(CDR::InStream& in) override;

 private:
  using _GIOP_DispatchFrame::_GIOP_DispatchFrame;
};
