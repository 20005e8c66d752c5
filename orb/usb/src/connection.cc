#include "usb/connection.h"

#include "usb/device_layer.h"
#include "giop/connection_streams.h"
#include "usb/streams.h"

#include <algorithm>
#include <chrono>

namespace UsbIOP_Transport {

ListeningPoint::ListeningPoint(int32_t handle, const UsbIOP::DeviceAddress& address)
    : handle_(handle), address_(address) {}

ListeningPoint::~ListeningPoint() { usb_device_close(handle_); }

void ListeningPoint::shut_down() { usb_device_shut_down(handle_); }

// A zero-length transfer carries nothing: the read goes on until the
// deadline, so a device's empty packets never end a message early.
ListeningPoint::Raw ListeningPoint::receive_some(uint8_t* into, uint32_t maximum, Deadline deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Deadline::clock::now()).count();
    if (left <= 0) return Raw{0, true};
    uint32_t got = 0;
    bool timed_out = false;
    const uint32_t wait = uint32_t(std::min<int64_t>(left, UINT32_MAX));
    if (usb_device_read(handle_, into, maximum, &got, wait, &timed_out) == 0) return Raw{timed_out ? 0 : -1, timed_out};
    if (got > 0) return Raw{int32_t(std::min<uint32_t>(got, maximum)), false};
  }
}

CDR::InStream* ListeningPoint::new_in_stream() { return GIOP_Transport::new_connection_in_stream<InStream>(this); }

CDR::OutStream* ListeningPoint::new_out_stream() { return out_.begin(this); }

bool ListeningPoint::finish_out_stream(CDR::OutStream* stream) { return out_.finish(this, stream); }

ListeningPoint* as_usb(_Cindral_Transport_ListeningPoint* connection) {
  return dynamic_cast<ListeningPoint*>(connection);
}

}  // namespace UsbIOP_Transport
