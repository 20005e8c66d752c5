// One USB connection of the broker: an open device handle of the device
// layer, shared by every reference to the device through its connection-table
// entry. `close` shuts the device's transfers down; the handle is closed
// when the last reference to the connection goes. The connection holds the
// device behind its handle from the start, and its streams transfer through
// it without a look in the layer's tables.
#pragma once
#include "giop/connection.h"
#include "cindral/counted.h"
#include "giop/connection_streams.h"
#include "usb/device_address.h"

#include <cstdint>
#include <memory>

namespace UsbIOP {
class RawDevice;
}

namespace UsbIOP_Transport {

class OutStream;

class ListeningPoint : public GIOP_Transport::Connection {
 public:
  // Takes the device handle over.
  ListeningPoint(int32_t handle, const UsbIOP::DeviceAddress& address);
  ~ListeningPoint() override;

  // Streams on the device; null once the connection is closed.
  CDR::InStream* new_in_stream() override;
  CDR::OutStream* new_out_stream() override;
  bool finish_out_stream(CDR::OutStream* stream) override;

  int32_t handle() const { return handle_; }
  // The device behind the handle; null when the handle was no open device's.
  UsbIOP::RawDevice* device() const { return device_.get(); }
  const UsbIOP::DeviceAddress& address() const { return address_; }

 protected:
  Raw receive_some(uint8_t* into, uint32_t maximum, Deadline deadline) override;
  void shut_down() override;

 private:
  const int32_t handle_;
  const std::shared_ptr<UsbIOP::RawDevice> device_;
  const UsbIOP::DeviceAddress address_;
  GIOP_Transport::KeptOutStream<OutStream> out_;
};

using ConnectionRef = _Cindral_Counted<ListeningPoint>;

// The USB connection behind a connection of any transport, or null.
ListeningPoint* as_usb(_Cindral_Transport_ListeningPoint* connection);

}  // namespace UsbIOP_Transport
