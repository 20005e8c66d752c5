// Job tickets from the host's parameters: a table of golden tickets for the
// modes, channels, options and input sources, the geometry in device units,
// and the data channel a connected client names.
#include "device_client_support.h"

#include "scan/constants.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The basics of a golden ticket; members not listed are zero.
struct Golden {
  // kRows fills these members by position, so inserting one in the middle shifts the values in
  // each row. bwDither also carries infrared for the slide row in the second generation.
  int32_t colorMode, compression, qfactor, bitDepth, greyChannel, bwDither, preview, inputSource;
};

// One case. Parameters() turns mode, options, bits, grey and method into the host's structure,
// Configure() gives the compression and duplex values to the client, and ticket is what the
// conversion must produce from both.
struct TicketRow {
  const char* name;
  uint32_t mode, options, bits;
  uint16_t grey, method;
  int32_t compression_type, level, duplex;
  Golden ticket;
};

// Geometry and resolutions are the same for each row, so only the modes and options vary. The two
// resolutions differ (300 and 600), which makes a swap of X and Y show up in ExpectGolden.
SCANNER_PARAMETERS Parameters(const TicketRow& row) {
  SCANNER_PARAMETERS p{};
  p.dwLeft = 30;
  p.dwTop = 60;
  p.dwWidth = 2550;
  p.dwLength = 3300;
  p.wXResolution = 300;
  p.wYResolution = 600;
  p.dwScanMode = row.mode;
  p.dwScanOptions = row.options;
  p.byBitsPerChannel = static_cast<uint8_t>(row.bits);
  p.wGreyChannel = row.grey;
  p.wScanMethod = row.method;
  return p;
}

// Numbers as the ticket carries them, not as the host passes them: a host compression type of 1
// becomes kNone (1), but 4 becomes kJpeg (2).
constexpr int32_t kSycc = 4, kSrgb = 1, kGrey = 6, kS3l = 11, kNone = 1, kJpeg = 2;
// Input sources do not follow the host's scan methods in order: method 2 gives kSlide (5) and
// method 3 gives kFilm (4). Method 1 gives kDuplex only when the duplex setting is 1; with 0 or 2
// it gives kSimplex.
constexpr int32_t kPlaten = 3, kSimplex = 1, kDuplex = 2, kFilm = 4, kSlide = 5;

// Options are matched as whole values in the preview rows: 1 sets preview, while 3 does not, and 9
// (dither 8 plus preview 1) sets neither. Grey channels are renumbered, with host 1, 2, 4 and 8
// becoming 1, 3, 2 and 5. Colour bits count all three channels, so 8 becomes 24 and 16 becomes 48.
// A JPEG level of 2 passes through as the quality factor, but level 0 becomes 1.
const TicketRow kRows[] = {
    {"colour JPEG", 1, 0, 8, 0, 0, 4, 2, 0, {kSycc, kJpeg, 2, 24, 5, 0, 0, kPlaten}},
    {"colour JPEG preview at level 0", 1, 1, 8, 0, 0, 4, 0, 0, {kSycc, kJpeg, 1, 24, 5, 0, 1, kPlaten}},
    {"colour raw (compression off)", 1, 0, 8, 0, 0, 1, 2, 0, {kSrgb, kNone, 0, 24, 5, 0, 0, kPlaten}},
    {"colour 48-bit is never JPEG", 1, 0, 16, 0, 0, 4, 2, 0, {kSrgb, kNone, 0, 48, 5, 0, 0, kPlaten}},
    {"preview with another option is not preview", 1, 3, 8, 0, 0, 1, 2, 0, {kSrgb, kNone, 0, 24, 5, 0, 0, kPlaten}},
    {"colour S3L", 8, 0, 8, 0, 0, 4, 2, 0, {kS3l, kNone, 0, 24, 5, 0, 0, kPlaten}},
    {"grey NTSC JPEG", 2, 0, 8, 8, 0, 4, 3, 0, {kGrey, kJpeg, 3, 8, 5, 0, 0, kPlaten}},
    {"grey red raw", 2, 0, 8, 1, 0, 1, 3, 0, {kGrey, kNone, 0, 8, 1, 0, 0, kPlaten}},
    {"grey green", 2, 0, 8, 2, 0, 1, 3, 0, {kGrey, kNone, 0, 8, 3, 0, 0, kPlaten}},
    {"grey blue", 2, 0, 8, 4, 0, 1, 3, 0, {kGrey, kNone, 0, 8, 2, 0, 0, kPlaten}},
    {"grey unknown channel stays NTSC", 2, 0, 8, 6, 0, 1, 3, 0, {kGrey, kNone, 0, 8, 5, 0, 0, kPlaten}},
    {"black and white with dither", 4, 8, 1, 0, 0, 4, 2, 0, {kGrey, kNone, 0, 1, 5, 1, 0, kPlaten}},
    {"black and white dither and preview", 4, 9, 1, 0, 0, 4, 2, 0, {kGrey, kNone, 0, 1, 5, 0, 0, kPlaten}},
    {"unknown mode: grey, nothing else", 16, 0, 8, 0, 0, 4, 2, 0, {kGrey, 0, 0, 0, 5, 0, 0, kPlaten}},
    {"feeder simplex", 1, 0, 8, 0, 1, 1, 2, 0, {kSrgb, kNone, 0, 24, 5, 0, 0, kSimplex}},
    {"feeder duplex", 1, 0, 8, 0, 1, 1, 2, 1, {kSrgb, kNone, 0, 24, 5, 0, 0, kDuplex}},
    {"feeder duplex 2 is simplex", 1, 0, 8, 0, 1, 1, 2, 2, {kSrgb, kNone, 0, 24, 5, 0, 0, kSimplex}},
    {"slide with infrared", 1, 16, 8, 0, 2, 1, 2, 0, {kSrgb, kNone, 0, 24, 5, 1, 0, kSlide}},
    {"film", 1, 0, 8, 0, 3, 1, 2, 0, {kSrgb, kNone, 0, 24, 5, 0, 0, kFilm}},
    {"scan method 7 is the platen", 1, 0, 8, 0, 7, 1, 2, 0, {kSrgb, kNone, 0, 24, 5, 0, 0, kPlaten}},
};

// A template because the two ticket generations are separate types with the same accessor names.
// The checks are EXPECTs, so one wrong member does not hide the others in a row.
template <class Ticket>
void ExpectGolden(const Ticket& t, const Golden& g) {
  EXPECT_EQ(int32_t(t.colorMode()), g.colorMode);
  EXPECT_EQ(int32_t(t.compression()), g.compression);
  EXPECT_EQ(t.compressionQFactor(), g.qfactor);
  EXPECT_EQ(int32_t(t.bitDepth()), g.bitDepth);
  EXPECT_EQ(int32_t(t.greyChannel()), g.greyChannel);
  EXPECT_EQ(t.bwDither(), g.bwDither);
  EXPECT_EQ(t.preview(), g.preview);
  EXPECT_EQ(int32_t(t.inputSource()), g.inputSource);
  EXPECT_EQ(t.coordinates(), COORDINATES_300);
  EXPECT_EQ(t.xResolution(), 300);
  EXPECT_EQ(t.yResolution(), 600);
}

// These values live in the client rather than in SCANNER_PARAMETERS, so they have to be set before
// ConvertJobTicket runs.
void Configure(CindralScan& client, const TicketRow& row) {
  client.SetCompressionType(static_cast<uint32_t>(row.compression_type));
  client.SetCompressionLevel(static_cast<uint32_t>(row.level));
  client.SetDuplex(static_cast<uint32_t>(row.duplex));
}

TEST(JobTicket, SecondGenerationGoldens) {
  for (const TicketRow& row : kRows) {
    SCOPED_TRACE(row.name);
    // A fresh client for each row keeps the compression and duplex settings of one row from
    // reaching the next.
    CindralScan client("\\name:127.0.0.1", T_IP);
    Configure(client, row);
    // Set by hand, since this client never connects. A nonzero value tells a copied id from a
    // member left at zero.
    client.pd_reservation_id = 7;
    ScanSettings2 t;
    ASSERT_EQ(client.ConvertJobTicket(t, Parameters(row)), CINDRAL_SUCCESS);
    ExpectGolden(t, row.ticket);
    EXPECT_EQ(t.reservationId(), 7u);
    // The left edge of 30 and the length of 3300 come back unscaled, so a new client converts one
    // to one, as it does with 300 pixel units in the geometry test.
    EXPECT_EQ(t.xStart(), 30);
    EXPECT_EQ(t.yExtent(), 3300);
    // Not bound to a connection: no data channel.
    EXPECT_EQ(t.transportType(), 0u);
    EXPECT_TRUE(t.hostName().is_null());
    EXPECT_EQ(t.gammaTable().length(), 0u);
  }
}

TEST(JobTicket, FirstGenerationGoldens) {
  for (const TicketRow& row : kRows) {
    SCOPED_TRACE(row.name);
    CindralScan client("\\name:127.0.0.1", T_IP);
    Configure(client, row);
    ScanSettings t;
    ASSERT_EQ(client.ConvertJobTicket(t, Parameters(row)), CINDRAL_SUCCESS);
    // A copy, because kRows is shared with the second-generation test. Of the slide and film rows
    // only the slide one changes, its bwDither going from 1 to 0.
    Golden g = row.ticket;
    if (row.method == 2 || row.method == 3) g.bwDither = 0;  // no infrared in the first generation
    ExpectGolden(t, g);
    EXPECT_EQ(t.duplexFirstPreference(), ORIENTATION_NORMAL);
    EXPECT_EQ(t.duplexSecondPreference(), ORIENTATION_ROW_MIRROR);
    EXPECT_EQ(t.transportType(), 0u);
  }
}

// Positions scale by pixel units over 300: at 600 units a left edge of 150 becomes 300, and at
// 1200 units 1 becomes 4.
TEST(JobTicket, GeometryInDeviceUnitsAndItsLimit) {
  struct Row {
    int32_t units;
    uint32_t left;
    int32_t x_start;
    CINDRAL_STATUS status;
  };
  // In the fourth row 1789570 * 2400 is 4294968000, just over the unsigned 32-bit limit of
  // 4294967295, yet the result after dividing by 300 is 14316560. The multiplication therefore
  // needs a wider type. In the last row the result itself exceeds an int32_t, so the conversion
  // must refuse it.
  const Row rows[] = {
      {600, 150, 300, CINDRAL_SUCCESS},
      {300, 1001, 1001, CINDRAL_SUCCESS},
      {1200, 1, 4, CINDRAL_SUCCESS},
      {2400, 1789570, int32_t(1789570u * 8u), CINDRAL_SUCCESS},  // past the 32-bit product, still fits
      {2400, 0xFFFFFFFFu, 0, CINDRAL_INVALID_SCAN_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.left);
    CindralScan client("\\name:127.0.0.1", T_IP);
    client.pd_pixel_units = row.units;
    // Width, length and resolutions stay zero, and the conversion is still expected to succeed:
    // zero sizes are not refused.
    SCANNER_PARAMETERS p{};
    p.dwScanMode = 1;
    p.byBitsPerChannel = 8;
    p.dwLeft = row.left;
    ScanSettings2 t;
    EXPECT_EQ(client.ConvertJobTicket(t, p), row.status);
    // A refused row has no meaningful x_start, so the ticket is not looked at.
    if (row.status == CINDRAL_SUCCESS) {
      EXPECT_EQ(t.xStart(), row.x_start);
    }
  }
}

TEST(JobTicket, ToneMapGoesIntoBothGenerations) {
  CindralScan client("\\name:127.0.0.1", T_IP);
  uint8_t table[256];
  // A falling ramp, 255 down to 0, differs from both a zeroed table and an identity table, so
  // neither can pass for the host's.
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  client.SetGammaTable(table);
  SCANNER_PARAMETERS p{};
  p.dwScanMode = 2;
  p.byBitsPerChannel = 8;
  ScanSettings2 t2;
  ScanSettings t1;
  client.ConvertJobTicket(t2, p);
  client.ConvertJobTicket(t1, p);
  // Asserted before the comparison, because memcmp reads 256 bytes from the ticket's buffer.
  ASSERT_EQ(t2.gammaTable().length(), 256u);
  EXPECT_EQ(std::memcmp(t2.gammaTable().buffer(), table, 256), 0);
  EXPECT_EQ(std::memcmp(t1.gammaTable().buffer(), table, 256), 0);
}

// The local port of this process's established connection to `service_port`,
// from the kernel's table, or 0.
uint16_t LocalPortTo(uint16_t service_port) {
  // The first line holds column titles and is dropped. Addresses are in hex, so port 9500 appears
  // as 251C after the colon.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 01 is an established connection; listening sockets have another code and are skipped.
    if (state != "01") continue;
    const unsigned remote_port = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
    // On loopback both ends of the connection are listed. Matching the remote port picks the
    // client's end, since the scanner's end has the service port as its local one.
    if (remote_port == service_port) return uint16_t(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return 0;
}

// A scanner with Scan2 or with Scan only, on TCP or USB.
sim::Config Interfaces(bool scan2, bool usb) {
  sim::Config config;
  config.usb = usb;
  if (!scan2) config.interfaces = sim::ScanOnly();
  return config;
}

SCANNER_PARAMETERS Colour() {
  SCANNER_PARAMETERS p{};
  p.dwScanMode = 1;
  p.byBitsPerChannel = 8;
  return p;
}

TEST_F(DeviceClientTest, TicketNamesTheClientsOwnEndOfTheConnection) {
  for (bool scan2 : {true, false}) {
    SCOPED_TRACE(scan2 ? "Scan2" : "Scan");
    // StartScanner's own ASSERT only returns from StartScanner, so this wrapper is needed to stop
    // the test when the scanner did not start.
    ASSERT_NO_FATAL_FAILURE(StartScanner(Interfaces(scan2, false)));
    ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
    // Read after Connect, as the kernel picks the local port when the connection is made.
    const uint16_t local_port = LocalPortTo(scanner_->service_port());
    ASSERT_NE(local_port, 0);
    const SCANNER_PARAMETERS p = Colour();
    if (scan2) {
      ScanSettings2 t;
      ASSERT_EQ(client_->ConvertJobTicket(t, p), CINDRAL_SUCCESS);
      EXPECT_EQ(t.transportType(), TRANSPORT_IP);
      EXPECT_STREQ(t.hostName().c_str(), "127.0.0.1");
      EXPECT_EQ(t.port(), local_port);
      EXPECT_EQ(t.usbClass(), 0);
    } else {
      ScanSettings t;
      ASSERT_EQ(client_->ConvertJobTicket(t, p), CINDRAL_SUCCESS);
      EXPECT_EQ(t.transportType(), TRANSPORT_IP);
      EXPECT_STREQ(t.ipBinding().hostname().c_str(), "127.0.0.1");
      EXPECT_EQ(t.ipBinding().port(), local_port);
    }
    EXPECT_NE(client_->pd_listen_point, nullptr);
    // Called by hand so that the second pass starts with no client, scanner or bootstrap port from
    // the first. The framework's own call at the end then finds both pointers empty.
    TearDown();
  }
}

TEST_F(DeviceClientTest, TicketOverUsbNamesTheScanDataInterface) {
  for (bool scan2 : {true, false}) {
    SCOPED_TRACE(scan2 ? "Scan2" : "Scan");
    ASSERT_NO_FATAL_FAILURE(StartScanner(Interfaces(scan2, true)));
    // ConnectUsb takes the device path from the running scanner, so the scanner has to be started
    // first.
    ASSERT_EQ(ConnectUsb(), CINDRAL_SUCCESS);
    const SCANNER_PARAMETERS p = Colour();
    if (scan2) {
      ScanSettings2 t;
      ASSERT_EQ(client_->ConvertJobTicket(t, p), CINDRAL_SUCCESS);
      EXPECT_EQ(t.transportType(), TRANSPORT_USB);
      // Class 255 is USB's vendor-specific class. The network members must stay unset here, just
      // as usbClass stays 0 over TCP.
      EXPECT_EQ(t.usbClass(), 255);
      EXPECT_EQ(t.usbSubclass(), 204);
      EXPECT_EQ(t.usbProtocol(), 0);
      EXPECT_TRUE(t.hostName().is_null());
      EXPECT_EQ(t.port(), 0);
    } else {
      ScanSettings t;
      ASSERT_EQ(client_->ConvertJobTicket(t, p), CINDRAL_SUCCESS);
      EXPECT_EQ(t.transportType(), TRANSPORT_USB);
      EXPECT_EQ(t.usbBinding().usb_class(), 255);
      EXPECT_EQ(t.usbBinding().usb_subclass(), 204);
      EXPECT_EQ(t.usbBinding().usb_protocol(), 0);
      EXPECT_TRUE(t.ipBinding().hostname().is_null());
    }
    TearDown();
  }
}

}  // namespace
