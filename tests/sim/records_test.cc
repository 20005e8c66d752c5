// The scan service's records and the data channel's packets on the wire.
#include <gtest/gtest.h>

#include "raw_socket.h"
#include "sim/record_codec.h"
#include "sim/scan_constants.h"
#include "sim/scan_packet.h"
#include "sim/scan_records.h"

namespace {

using namespace sim;
using Bytes = std::vector<uint8_t>;
using simtest::Concat;
using simtest::Le16;
using simtest::Le32;
using simtest::Octets;

// A job ticket as the client sends it: 300 dpi sRGB from the platen, a
// two-entry tone map, the data channel on 127.0.0.1:50000.
const Bytes kTicket2 = Concat({
    Le32(300), Le32(300),       // 0: xResolution, yResolution
    Le32(0), Le32(2550),        // 8: xStart, xExtent
    Le32(0), Le32(3300),        // 16: yStart, yExtent
    Le32(1), Le32(0),           // 24: compression none, quality factor 0
    Le32(1), Le32(3),           // 32: colorMode sRGB, inputSource platen
    Le32(5), Le32(24),          // 40: greyChannel NTSC, bitDepth 24
    {0, 1},                     // 48: bwDither 0, preview 1 (one octet each)
    {0, 0},                     // 50: pad to 52
    Le32(1),                    // 52: coordinates
    Le32(2), {0x00, 0xFF},      // 56: gammaTable, two octets
    {0, 0},                     // 62: pad to 64
    Le32(2), Le32(7),           // 64: transportType IP, reservationId 7
    Le16(50000),                // 72: port
    {0, 0},                     // 74: pad to 76
    Le32(9), Octets("127.0.0.1"),  // 76: hostName, no NUL
    {0, 0, 0},                  // 89: usbClass, usbSubclass, usbProtocol
});

TEST(Records, JobTicketRoundTrip) {
  CdrReader r(kTicket2, ByteOrder::kLittle);
  ScanSettings2 t;
  ASSERT_TRUE(GetRecord(r, t));
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(t.basics.xExtent, 2550);
  EXPECT_EQ(t.basics.yExtent, 3300);
  EXPECT_EQ(t.basics.colorMode, kColorSrgb);
  EXPECT_EQ(t.basics.inputSource, kSourcePlaten);
  EXPECT_EQ(t.basics.bitDepth, 24u);
  EXPECT_EQ(t.basics.preview, 1);
  EXPECT_EQ(t.basics.coordinates, kCoords300);
  EXPECT_EQ(t.gammaTable, (Bytes{0x00, 0xFF}));
  EXPECT_EQ(t.transportType, kTransportIp);
  EXPECT_EQ(t.reservationId, 7u);
  EXPECT_EQ(t.port, 50000);
  EXPECT_EQ(t.hostName, "127.0.0.1");

  CdrWriter w(ByteOrder::kLittle);
  PutRecord(w, t);
  EXPECT_EQ(w.bytes(), kTicket2);

  // Cut anywhere, the ticket does not read.
  for (size_t n = 0; n < kTicket2.size(); ++n) {
    CdrReader cut(std::span(kTicket2.data(), n), ByteOrder::kLittle);
    ScanSettings2 partial;
    EXPECT_FALSE(GetRecord(cut, partial)) << n;
  }
}

TEST(Records, FirstGenerationTicketCarriesAnArrayWithoutCount) {
  ScanSettings t;
  t.gammaTable.fill(0x5A);
  t.ipBinding = {50000, "h"};
  t.reservationId = 3;
  CdrWriter w(ByteOrder::kLittle);
  PutRecord(w, t);
  const Bytes& b = w.bytes();
  // basics 0-55, two orientations 56-63, 256 raw octets 64-319, transport
  // 320, port 324, pad, hostname 328-332, three USB octets 333-335, id 336.
  ASSERT_EQ(b.size(), 340u);
  EXPECT_EQ(b[64], 0x5A);
  EXPECT_EQ(b[319], 0x5A);
  EXPECT_EQ(Bytes(b.begin() + 324, b.begin() + 333),
            Concat({Le16(50000), {0, 0}, Le32(1), Octets("h")}));
  EXPECT_EQ(Bytes(b.begin() + 336, b.end()), Le32(3));
}

TEST(Records, ColourModeAlignsEachMember) {
  ColorMode2 m;
  m.colorModeType = kColorGrey;
  m.previewSupported = 1;
  m.greyChannels = {kGreyNtsc};
  m.bitDepth = 8;
  m.minimumXResolution = m.minimumYResolution = 75;
  m.maximumXResolution = m.maximumYResolution = 600;
  m.compressionTypes = {kCompressionNone, kCompressionJpeg};
  m.minCompressionQFactor = 1;
  m.maxCompressionQFactor = 5;
  CdrWriter w(ByteOrder::kLittle);
  PutRecord(w, m);
  EXPECT_EQ(w.bytes(), Concat({
                           Le32(6),                // 0: colorModeType grey
                           {1, 0},                 // 4: previewSupported, rgbPixelOrder
                           {0, 0},                 // 6: pad to 8
                           Le32(1), Le32(5),       // 8: greyChannels {NTSC}
                           {0},                    // 16: bwDither
                           {0, 0, 0},              // 17: pad to 20
                           Le32(8),                // 20: bitDepth
                           Le32(75), Le32(600),    // 24: X resolutions
                           Le32(75), Le32(600),    // 32: Y resolutions
                           Le32(2), Le32(1), Le32(2),  // 40: compressionTypes
                           Le32(1), Le32(5),       // 52: quality factors
                       }));
}

TEST(Records, RefusesCountsThatCannotFit) {
  // A model id, then a claim of 2^20 input sources in eight octets.
  const Bytes caps = Concat({Le32(0), Le32(1u << 20), Le32(0)});
  CdrReader r(caps, ByteOrder::kLittle);
  ScanCapabilities2 c;
  EXPECT_FALSE(GetRecord(r, c));
  EXPECT_TRUE(c.inputSources.empty());
  EXPECT_EQ(codec::MinWireSize<InputSource2>(), 32u);  // four longs, three counts, four octets, a type
}

TEST(Records, PageOfPacketsInBothOrders) {
  CdrWriter page(ByteOrder::kLittle, 0);
  ScanPacket first;
  first.buffer = {0x10, 0x20, 0x30};
  PutScanPacket(page, first);
  page.set_order(ByteOrder::kBig);
  ScanPacket last;
  last.endOfPage = 1;
  last.endOfJob = 1;
  last.totalLines = 2;
  PutScanPacket(page, last);
  const Bytes expected = {
      'S', 'C', 'A', 'N',      // 0: marker
      0x01,                    // 4: little-endian
      0x00, 0x00, 0x00,        // 5: pad to 8
      0x03, 0x00, 0x00, 0x00,  // 8: buffer count 3
      0x10, 0x20, 0x30,        // 12: image data
      0x00,                    // 15: pad to 16
      0x01, 0x00, 0x00, 0x00,  // 16: imageOrientation normal
      0x01, 0x00, 0x00, 0x00,  // 20: stitchOrientation
      0x00, 0x00, 0x00,        // 24: endOfPage, jobCancelled, endOfJob
      0x00,                    // 27: pad to 28
      0x00, 0x00, 0x00, 0x00,  // 28: totalLines
      'S', 'C', 'A', 'N',      // 32: marker
      0x00,                    // 36: big-endian
      0x00, 0x00, 0x00,        // 37: pad to 40
      0x00, 0x00, 0x00, 0x00,  // 40: empty buffer
      0x00, 0x00, 0x00, 0x01,  // 44: imageOrientation
      0x00, 0x00, 0x00, 0x01,  // 48: stitchOrientation
      0x01, 0x00, 0x01,        // 52: end of page, not cancelled, end of job
      0x00,                    // 55: pad to 56
      0x00, 0x00, 0x00, 0x02,  // 56: totalLines 2
  };
  EXPECT_EQ(page.bytes(), expected);

  CdrReader in(expected, ByteOrder::kLittle, 0);
  ScanPacket a, b;
  PacketMarker marker{};
  ASSERT_TRUE(GetScanPacket(in, a, &marker) && GetScanPacket(in, b));
  EXPECT_EQ(marker, kPacketMarker);
  EXPECT_EQ(a.buffer, first.buffer);
  EXPECT_EQ(b.endOfJob, 1);
  EXPECT_EQ(b.totalLines, 2u);
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(EncodePage({first}), Bytes(expected.begin(), expected.begin() + 32));
}

}  // namespace
