// The job tickets of the golden tests, with their octets derived by hand from
// the CDR rules (a comment per field), little-endian; the big-endian rows
// reverse each field.
#pragma once
#include "scan/constants.h"
#include "scan/records.h"
#include "wire_support.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

// Reverses each field of a little-endian golden row: `sizes` lists the width
// of every item in order (0 for a run of single octets whose length is the
// next entry, which stay as they are).
inline Bytes big_endian_of(const Bytes& little, std::initializer_list<int> sizes) {
  Bytes big = little;
  size_t at = 0;
  for (auto it = sizes.begin(); it != sizes.end(); ++it) {
    if (*it == 0) {
      at += size_t(*++it);
      continue;
    }
    std::reverse(big.begin() + long(at), big.begin() + long(at) + *it);
    at += size_t(*it);
  }
  EXPECT_EQ(at, little.size()) << "the field list covers the row";
  return big;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A caller's tone map: the inverted ramp.
inline Bytes tone_map() {
  Bytes table;
  for (int i = 0; i < 256; ++i) table.push_back(uint8_t(255 - i));
  return table;
}

// Members 0 to 14 of both tickets: a 300 x 600 dpi sYCC JPEG preview of a
// letter page on the platen.
template <class Ticket>
void fill_basics(Ticket& ticket) {
  ticket.xResolution(300);
  ticket.yResolution(600);
  ticket.xExtent(2550);
  ticket.yExtent(3300);
  ticket.compression(COMPRESSION_JPEG);
  ticket.compressionQFactor(3);
  ticket.colorMode(COLOR_MODE_SYCC);
  ticket.inputSource(INPUT_SOURCE_PLATEN);
  ticket.greyChannel(GREY_CHANNEL_NTSC);
  ticket.bitDepth(24);
  ticket.preview(1);
  ticket.coordinates(COORDINATES_300);
}

inline const Bytes kBasics = {
    0x2C, 0x01, 0, 0,  // xResolution 300
    0x58, 0x02, 0, 0,  // yResolution 600
    0, 0, 0, 0,        // xStart 0
    0xF6, 0x09, 0, 0,  // xExtent 2550
    0, 0, 0, 0,        // yStart 0
    0xE4, 0x0C, 0, 0,  // yExtent 3300
    0x02, 0, 0, 0,     // compression JPEG
    0x03, 0, 0, 0,     // compressionQFactor 3
    0x04, 0, 0, 0,     // colorMode sYCC
    0x03, 0, 0, 0,     // inputSource platen
    0x05, 0, 0, 0,     // greyChannel NTSC
    0x18, 0, 0, 0,     // bitDepth 24
    0x00,              // bwDither: one octet
    0x01,              // preview: one octet
    0, 0,              // pad to 52
    0x01, 0, 0, 0,     // coordinates 300 per inch
};

struct Golden {
  Bytes little;
  Bytes big;
};

// `value` writes the golden row in both byte orders, and `back` reads either
// into a record that writes the little-endian row again.
inline void check_golden(_Cindral_TxType& value, const Golden& golden, _Cindral_TxType& back) {
  EXPECT_EQ(written(value, false), golden.little);
  EXPECT_EQ(written(value, true), golden.big);
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "read big-endian" : "read little-endian");
    ASSERT_TRUE(read_into(back, big_endian ? golden.big : golden.little, big_endian));
    EXPECT_EQ(written(back, false), golden.little);
  }
}

// The Scan2 ticket for a USB data channel: no tone map, no host.
inline ScanSettings2 usb_ticket2() {
  ScanSettings2 ticket;
  fill_basics(ticket);
  ticket.transportType(TRANSPORT_USB);
  ticket.reservationId(9);
  ticket.usbClass(0xFF);
  ticket.usbSubclass(0xCC);
  return ticket;
}

inline Golden usb_ticket2_octets() {
  const Bytes little = concat({kBasics,
                               {
                                   0, 0, 0, 0,     // gammaTable: count 0, no block
                                   0x01, 0, 0, 0,  // transportType USB
                                   0x09, 0, 0, 0,  // reservationId 9
                                   0, 0,           // port 0
                                   0, 0,           // pad to 72
                                   0, 0, 0, 0,     // hostName: the empty string is the count 0 alone
                                   0xFF, 0xCC, 0,  // usbClass, usbSubclass, usbProtocol
                               }});
  return {little, big_endian_of(little, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 2, 0, 2, 4, 0, 3})};
}

// The Scan2 ticket for an IP data channel, with a tone map of its own.
inline ScanSettings2 ip_ticket2() {
  ScanSettings2 ticket;
  fill_basics(ticket);
  const Bytes table = tone_map();
  EXPECT_EQ(ticket.gammaTable().replace(const_cast<uint8_t*>(table.data()), 256, CINDRAL_COPY), 1);
  ticket.transportType(TRANSPORT_IP);
  ticket.reservationId(9);
  ticket.port(8290);
  ticket.hostName(_Cindral_String("192.168.0.10"));
  return ticket;
}

inline Golden ip_ticket2_octets() {
  const Bytes little = concat({kBasics,
                               {0x00, 0x01, 0, 0},  // gammaTable: count 256
                               tone_map(),          // its octets in one block
                               {
                                   0x02, 0, 0, 0,  // transportType IP (offset 316)
                                   0x09, 0, 0, 0,  // reservationId 9
                                   0x62, 0x20,     // port 8290
                                   0, 0,           // pad to 328
                                   0x0C, 0, 0, 0,  // hostName: 12 characters, no NUL counted
                                   '1', '9', '2', '.', '1', '6', '8', '.', '0', '.', '1', '0',
                                   0, 0, 0,  // usbClass, usbSubclass, usbProtocol
                               }});
  return {little, big_endian_of(little, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 0, 256, 4, 4, 2, 0, 2, 4,
                                         0, 12, 0, 3})};
}

// The Scan ticket with its 256-octet tone map and both bindings filled.
inline ScanSettings ip_ticket() {
  ScanSettings ticket;
  fill_basics(ticket);
  ticket.duplexFirstPreference(ORIENTATION_NORMAL);
  ticket.duplexSecondPreference(ORIENTATION_ROW_MIRROR);
  const Bytes table = tone_map();
  std::memcpy(ticket.gammaTable().buffer(), table.data(), 256);
  ticket.transportType(TRANSPORT_IP);
  IPBinding ip;
  ip.port(8290);
  ip.hostname(_Cindral_String("192.168.0.10"));
  ticket.ipBinding(ip);
  UsbBinding usb;
  usb.usb_class(0xFF);
  usb.usb_subclass(0xCC);
  ticket.usbBinding(usb);
  ticket.reservationId(9);
  return ticket;
}

inline Golden ip_ticket_octets() {
  const Bytes little = concat({kBasics,
                               {
                                   0x01, 0, 0, 0,  // duplexFirstPreference normal
                                   0x03, 0, 0, 0,  // duplexSecondPreference row mirror
                               },
                               tone_map(),  // gammaTable: 256 octets, no count
                               {
                                   0x02, 0, 0, 0,  // transportType IP (offset 320)
                                   0x62, 0x20,     // ipBinding.port 8290
                                   0, 0,           // pad to 328
                                   0x0C, 0, 0, 0,  // ipBinding.hostname: 12 characters
                                   '1', '9', '2', '.', '1', '6', '8', '.', '0', '.', '1', '0',
                                   0xFF, 0xCC, 0,  // usbBinding: class, subclass, protocol
                                   0,              // pad to 348
                                   0x09, 0, 0, 0,  // reservationId 9
                               }});
  return {little, big_endian_of(little, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 0, 256, 4, 2, 0, 2, 4,
                                         0, 12, 0, 4, 4})};
}
