/*
 * Turns timed device reads into the broker's receive results, and ties the device handle's
 * shutdown and closing to the connection.
 */
#include "usb/connection.h"

#include "usb/device_layer.h"
#include "giop/connection_streams.h"
#include "usb/streams.h"
#include "usb_device.h"

#include <algorithm>
#include <cerrno>

namespace UsbIOP_Transport {

// The handle must be open already: the lookup happens only here, and a null result makes every
// later receive fail.
ListeningPoint::ListeningPoint(int32_t handle, const UsbIOP::DeviceAddress& address)
    : handle_(handle), device_(UsbIOP::find_open_device(handle)), address_(address) {}

// `device_` is released after this body, so the device object outlives the close.
ListeningPoint::~ListeningPoint() { usb_device_close(handle_); }

void ListeningPoint::shut_down() { usb_device_shut_down(handle_); }

// A zero-length transfer carries nothing: the read goes on until the
// deadline, so a device's empty packets never end a message early.
ListeningPoint::Raw ListeningPoint::receive_some(uint8_t* into, uint32_t maximum, Deadline deadline) {
  if (device_ == nullptr) return Raw{-1, false};
  for (;;) {
    // The deadline is absolute, so repeated empty packets cannot lengthen the wait.
    const ssize_t got = device_->read_until(into, maximum, deadline);
    if (got > 0) return Raw{int32_t(std::min<ssize_t>(got, maximum)), false};
    // `errno` must be read before another call can overwrite it.
    if (got < 0) return errno == ETIMEDOUT ? Raw{0, true} : Raw{-1, false};
  }
}

CDR::InStream* ListeningPoint::new_in_stream() { return GIOP_Transport::new_connection_in_stream<InStream>(this); }

CDR::OutStream* ListeningPoint::new_out_stream() { return out_.begin(this); }

bool ListeningPoint::finish_out_stream(CDR::OutStream* stream) { return out_.finish(this, stream); }

ListeningPoint* as_usb(_Cindral_Transport_ListeningPoint* connection) {
  // A null argument also gives null.
  return dynamic_cast<ListeningPoint*>(connection);
}

}  // namespace UsbIOP_Transport
