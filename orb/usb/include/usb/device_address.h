// How the USB transport names a device: the identity its object reference
// carries (three strings) and the place on it, either a USB interface (its
// class, subclass and protocol) or an IEEE 1284.4 channel.
#pragma once
#include "cindral/string.h"

#include <cstdint>

namespace UsbIOP {

// One USB interface triple. On the wire the three octets follow each other
// without alignment.
struct ListeningPoint {
  uint8_t device_class = 0;
  uint8_t subclass = 0;
  uint8_t protocol = 0;

  friend bool operator==(const ListeningPoint&, const ListeningPoint&) = default;
};

// The scanner interface every device of ours offers.
constexpr ListeningPoint kScannerInterface{255, 204, 0};

struct Identity {
  _Cindral_String first;
  _Cindral_String second;
  _Cindral_String third;

  friend bool operator==(const Identity& a, const Identity& b) {
    return a.first == b.first && a.second == b.second && a.third == b.third;
  }
};

enum AddressKind : int32_t {
  kUsbInterface = 1,
  kDot4Channel = 2,
};

struct DeviceAddress {
  Identity identity;
  int32_t kind = kUsbInterface;
  ListeningPoint triple;     // kind 1
  uint8_t channel = 0;       // kind 2
  _Cindral_String service;   // kind 2
};

}  // namespace UsbIOP
