// The USB and IEEE 1284.4 connection tables: one entry per device (as its
// identity names it), shared by every profile that names the device and
// holding the client bound to it, so all references to one device go over
// one connection.
#pragma once
#include "cindral/string.h"
#include "giop/connection_table.h"
#include "usb/device_address.h"

#include <cstdint>
#include <vector>

namespace UsbIOP {

// What a USB entry keeps: the identity and the triples of the first profile
// that made it. Any profile of the same identity shares it.
struct UsbKey {
  Identity identity;
  std::vector<ListeningPoint> triples;
  bool shares(const UsbKey& other) const { return identity == other.identity; }
};

// An IEEE 1284.4 entry: the same identity, and the same service or channel.
struct Dot4Key {
  Identity identity;
  _Cindral_String service;
  uint8_t channel = 0;
  bool shares(const Dot4Key& other) const {
    return identity == other.identity && (service == other.service || channel == other.channel);
  }
};

template <class Key>
using ConnectionEntry = GIOP_Transport::ConnectionEntry<Key>;

using UsbConnectionEntry = ConnectionEntry<UsbKey>;
using Dot4ConnectionEntry = ConnectionEntry<Dot4Key>;

}  // namespace UsbIOP
