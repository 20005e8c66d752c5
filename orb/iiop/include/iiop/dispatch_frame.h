// A Request that came over TCP: its object key is in the keys form that
// the TCP profiles of this broker write ("IIOP1.0").
#pragma once
#include "giop/dispatch_frame.h"

class _IIOP_DispatchFrame : public _GIOP_DispatchFrame {
 public:
  // A new frame (one reference for the caller), or null.
  static _GIOP_DispatchFrame* make(_Cindral_Transport_ListeningPoint& connection, const GIOP::RequestHeader& header);

  bool read_target(CDR::InStream& in) override;

 private:
  using _GIOP_DispatchFrame::_GIOP_DispatchFrame;
};
