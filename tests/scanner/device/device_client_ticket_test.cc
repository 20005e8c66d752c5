// Job tickets from the host's parameters: a table of golden tickets for the
// modes, channels, options and input sources, the geometry in device units,
// and the data channel a connected client names.
#include "device_client_support.h"
#include "fake_scan_service.h"

#include "scan/constants.h"
#include "sim/device_variants.h"
#include "wire_bytes.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// The basics of a golden ticket; members not listed are zero.
struct Golden {
  int32_t colorMode, compression, qfactor, bitDepth, greyChannel, bwDither, preview, inputSource;
};

struct TicketRow {
  const char* name;
  uint32_t mode, options, bits;
  uint16_t grey, method;
  int32_t compression_type, level, duplex;
  Golden ticket;
};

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

constexpr int32_t kSycc = 4, kSrgb = 1, kGrey = 6, kS3l = 11, kNone = 1, kJpeg = 2;
constexpr int32_t kPlaten = 3, kSimplex = 1, kDuplex = 2, kFilm = 4, kSlide = 5;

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

void Configure(CindralScan& client, const TicketRow& row) {
  client.SetCompressionType(static_cast<uint32_t>(row.compression_type));
  client.SetCompressionLevel(static_cast<uint32_t>(row.level));
  client.SetDuplex(static_cast<uint32_t>(row.duplex));
}

TEST(JobTicket, Scan2Goldens) {
  for (const TicketRow& row : kRows) {
    SCOPED_TRACE(row.name);
    CindralScan client("\\name:127.0.0.1", T_IP);
    Configure(client, row);
    auto device = std::make_unique<FakeScanService>(FakeDevice());
    device->Grants(7);
    ASSERT_EQ(client.Connect(std::move(device)), CINDRAL_SUCCESS);
    ASSERT_EQ(client.Reserve(), CINDRAL_SUCCESS);
    ASSERT_EQ(client.ReservationId(), 7u);
    ScanSettings2 t;
    ASSERT_EQ(client.ConvertJobTicket(t, Parameters(row)), CINDRAL_SUCCESS);
    ExpectGolden(t, row.ticket);
    EXPECT_EQ(t.reservationId(), 7u);
    EXPECT_EQ(t.xStart(), 30);
    EXPECT_EQ(t.yExtent(), 3300);
    // Not bound to a connection: no data channel.
    EXPECT_EQ(t.transportType(), 0u);
    EXPECT_TRUE(t.hostName().is_null());
    EXPECT_EQ(t.gammaTable().length(), 0u);
  }
}

TEST(JobTicket, ScanGoldens) {
  for (const TicketRow& row : kRows) {
    SCOPED_TRACE(row.name);
    CindralScan client("\\name:127.0.0.1", T_IP);
    Configure(client, row);
    ScanSettings t;
    ASSERT_EQ(client.ConvertJobTicket(t, Parameters(row)), CINDRAL_SUCCESS);
    Golden g = row.ticket;
    if (row.method == 2 || row.method == 3) g.bwDither = 0;  // no infrared in the first generation
    ExpectGolden(t, g);
    EXPECT_EQ(t.duplexFirstPreference(), ORIENTATION_NORMAL);
    EXPECT_EQ(t.duplexSecondPreference(), ORIENTATION_ROW_MIRROR);
    EXPECT_EQ(t.transportType(), 0u);
  }
}

TEST(JobTicket, GeometryInDeviceUnitsAndItsLimit) {
  struct Row {
    int32_t units;
    uint32_t left;
    int32_t x_start;
    CINDRAL_STATUS status;
  };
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
    // A device that counts `units` per inch.
    const uint32_t coordinates = COORDINATES_300 + static_cast<uint32_t>(std::countr_zero(uint32_t(row.units / 300)));
    ASSERT_EQ(client.Connect(std::make_unique<FakeScanService>(FakeDevice("Fake", coordinates))), CINDRAL_SUCCESS);
    ASSERT_EQ(client.Records().pixel_units, row.units);
    SCANNER_PARAMETERS p{};
    p.dwScanMode = 1;
    p.byBitsPerChannel = 8;
    p.dwLeft = row.left;
    ScanSettings2 t;
    EXPECT_EQ(client.ConvertJobTicket(t, p), row.status);
    if (row.status == CINDRAL_SUCCESS) {
      EXPECT_EQ(t.xStart(), row.x_start);
    }
  }
}

TEST(JobTicket, ToneMapGoesIntoBothGenerations) {
  CindralScan client("\\name:127.0.0.1", T_IP);
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(255 - i);
  client.SetGammaTable(table);
  SCANNER_PARAMETERS p{};
  p.dwScanMode = 2;
  p.byBitsPerChannel = 8;
  ScanSettings2 t2;
  ScanSettings t1;
  client.ConvertJobTicket(t2, p);
  client.ConvertJobTicket(t1, p);
  ASSERT_EQ(t2.gammaTable().length(), 256u);
  EXPECT_EQ(std::memcmp(t2.gammaTable().buffer(), table, 256), 0);
  EXPECT_EQ(std::memcmp(t1.gammaTable().buffer(), table, 256), 0);
}

// The local port of this process's established connection to `service_port`,
// from the kernel's table, or 0.
uint16_t LocalPortTo(uint16_t service_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state != "01") continue;
    const unsigned remote_port = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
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
    ASSERT_NO_FATAL_FAILURE(StartScanner(Interfaces(scan2, false)));
    ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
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
    EXPECT_NE(client_->CurrentJob().listen_point, nullptr);
    TearDown();
  }
}

TEST_F(DeviceClientTest, TicketOverUsbNamesTheScanDataInterface) {
  for (bool scan2 : {true, false}) {
    SCOPED_TRACE(scan2 ? "Scan2" : "Scan");
    ASSERT_NO_FATAL_FAILURE(StartScanner(Interfaces(scan2, true)));
    ASSERT_EQ(ConnectUsb(), CINDRAL_SUCCESS);
    const SCANNER_PARAMETERS p = Colour();
    if (scan2) {
      ScanSettings2 t;
      ASSERT_EQ(client_->ConvertJobTicket(t, p), CINDRAL_SUCCESS);
      EXPECT_EQ(t.transportType(), TRANSPORT_USB);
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

// --- Whole tickets as the device receives them ---
//
// The octets of the ticket a StartScan's SubmitJob carried, checked whole
// against tables derived by hand from the CDR rules (little-endian, as this
// machine writes; strings as a count without the NUL and no NUL sent).

using wire::Bytes;

Bytes IdentityRamp() {
  Bytes table;
  for (int i = 0; i < 256; ++i) table.push_back(uint8_t(i));
  return table;
}
Bytes PortOctets(uint16_t port) { return {uint8_t(port), uint8_t(port >> 8)}; }
Bytes InvertedRamp() {
  Bytes table;
  for (int i = 0; i < 256; ++i) table.push_back(uint8_t(255 - i));
  return table;
}

// Scan2 over TCP: colour JPEG at the default level 2, 300 x 600 dpi on the
// platen, a letter page 30/300 in from the left and 60/300 down, after a
// reservation; the data channel is the client's own end of the connection.
Bytes Scan2TcpColourJpeg(uint16_t port) {
  return wire::Cat({{
                        0x2C, 0x01, 0, 0,  // 0 xResolution 300
                        0x58, 0x02, 0, 0,  // 4 yResolution 600
                        0x1E, 0, 0, 0,     // 8 xStart 30
                        0xF6, 0x09, 0, 0,  // 12 xExtent 2550
                        0x3C, 0, 0, 0,     // 16 yStart 60
                        0xE4, 0x0C, 0, 0,  // 20 yExtent 3300
                        0x02, 0, 0, 0,     // 24 compression JPEG
                        0x02, 0, 0, 0,     // 28 compressionQFactor 2
                        0x04, 0, 0, 0,     // 32 colorMode sYCC
                        0x03, 0, 0, 0,     // 36 inputSource platen
                        0x05, 0, 0, 0,     // 40 greyChannel NTSC
                        0x18, 0, 0, 0,     // 44 bitDepth 24
                        0x00,              // 48 bwDither
                        0x00,              // 49 preview
                        0, 0,              // 50 pad
                        0x01, 0, 0, 0,     // 52 coordinates 300 per inch
                        0, 0, 0, 0,        // 56 gammaTable: none
                        0x02, 0, 0, 0,     // 60 transportType IP
                        0x01, 0, 0, 0,     // 64 reservationId 1
                    },
                    PortOctets(port),  // 68 port: the client's local port
                    {
                        0, 0,                                             // 70 pad
                        0x09, 0, 0, 0,                                    // 72 hostName: 9 characters
                        '1', '2', '7', '.', '0', '.', '0', '.', '1',      // 76
                        0x00, 0x00, 0x00,                                 // 85 usbClass, usbSubclass, usbProtocol
                    }});
}

// Scan2 over USB: 8-bit grey of the green channel, uncompressed, 150 dpi,
// a legal page from the feeder with duplex on, and the host's tone map.
Bytes Scan2UsbGreyFeederDuplex(uint16_t) {
  return wire::Cat({{
                        0x96, 0, 0, 0,     // 0 xResolution 150
                        0x96, 0, 0, 0,     // 4 yResolution 150
                        0, 0, 0, 0,        // 8 xStart 0
                        0xF6, 0x09, 0, 0,  // 12 xExtent 2550
                        0, 0, 0, 0,        // 16 yStart 0
                        0x68, 0x10, 0, 0,  // 20 yExtent 4200
                        0x01, 0, 0, 0,     // 24 compression none
                        0, 0, 0, 0,        // 28 compressionQFactor 0
                        0x06, 0, 0, 0,     // 32 colorMode Grey
                        0x02, 0, 0, 0,     // 36 inputSource ADF duplex
                        0x03, 0, 0, 0,     // 40 greyChannel green
                        0x08, 0, 0, 0,     // 44 bitDepth 8
                        0x00,              // 48 bwDither
                        0x00,              // 49 preview
                        0, 0,              // 50 pad
                        0x01, 0, 0, 0,     // 52 coordinates 300 per inch
                        0x00, 0x01, 0, 0,  // 56 gammaTable: 256 octets
                    },
                    InvertedRamp(),  // 60 the tone map
                    {
                        0x01, 0, 0, 0,     // 316 transportType USB
                        0, 0, 0, 0,        // 320 reservationId: none
                        0, 0,              // 324 port 0
                        0, 0,              // 326 pad
                        0, 0, 0, 0,        // 328 hostName: empty
                        0xFF, 0xCC, 0x00,  // 332 usbClass 255, usbSubclass 204, usbProtocol 0
                    }});
}

// Scan over TCP: dithered black and white at 600 dpi on the platen, one inch
// by half an inch; with no tone map of the host's, the array goes out as the
// identity map.
Bytes ScanTcpDitheredBlackAndWhite(uint16_t port) {
  return wire::Cat({{
                        0x58, 0x02, 0, 0,  // 0 xResolution 600
                        0x58, 0x02, 0, 0,  // 4 yResolution 600
                        0, 0, 0, 0,        // 8 xStart 0
                        0x2C, 0x01, 0, 0,  // 12 xExtent 300
                        0, 0, 0, 0,        // 16 yStart 0
                        0x96, 0, 0, 0,     // 20 yExtent 150
                        0x01, 0, 0, 0,     // 24 compression none
                        0, 0, 0, 0,        // 28 compressionQFactor 0
                        0x06, 0, 0, 0,     // 32 colorMode Grey
                        0x03, 0, 0, 0,     // 36 inputSource platen
                        0x05, 0, 0, 0,     // 40 greyChannel NTSC
                        0x01, 0, 0, 0,     // 44 bitDepth 1
                        0x01,              // 48 bwDither
                        0x00,              // 49 preview
                        0, 0,              // 50 pad
                        0x01, 0, 0, 0,     // 52 coordinates 300 per inch
                        0x01, 0, 0, 0,     // 56 duplexFirstPreference normal
                        0x03, 0, 0, 0,     // 60 duplexSecondPreference row mirror
                    },
                    IdentityRamp(),  // 64 gammaTable: 256 octets, no count
                    {
                        0x02, 0, 0, 0,  // 320 transportType IP
                    },
                    PortOctets(port),  // 324 ipBinding.port: the client's local port
                    {
                        0, 0,                                         // 326 pad
                        0x09, 0, 0, 0,                                // 328 ipBinding.hostname: 9 characters
                        '1', '2', '7', '.', '0', '.', '0', '.', '1',  // 332
                        0x00, 0x00, 0x00,                             // 341 usbBinding: class, subclass, protocol
                        0, 0, 0, 0,                                   // 344 reservationId: none
                    }});
}

// Scan over USB on a device of 600 units per inch: a colour JPEG preview at
// level 0 (quality factor 1) of film, 150/300 in from the left.
Bytes ScanUsbFilmPreviewAt600Units(uint16_t) {
  return wire::Cat({{
                        0xB0, 0x04, 0, 0,  // 0 xResolution 1200
                        0xB0, 0x04, 0, 0,  // 4 yResolution 1200
                        0x2C, 0x01, 0, 0,  // 8 xStart 300 (150 at 600 units)
                        0x60, 0x09, 0, 0,  // 12 xExtent 2400
                        0, 0, 0, 0,        // 16 yStart 0
                        0x10, 0x0E, 0, 0,  // 20 yExtent 3600
                        0x02, 0, 0, 0,     // 24 compression JPEG
                        0x01, 0, 0, 0,     // 28 compressionQFactor 1 (preview at level 0)
                        0x04, 0, 0, 0,     // 32 colorMode sYCC
                        0x04, 0, 0, 0,     // 36 inputSource TMA film
                        0x05, 0, 0, 0,     // 40 greyChannel NTSC
                        0x18, 0, 0, 0,     // 44 bitDepth 24
                        0x00,              // 48 bwDither
                        0x01,              // 49 preview
                        0, 0,              // 50 pad
                        0x01, 0, 0, 0,     // 52 coordinates 300 per inch, whatever the units
                        0x01, 0, 0, 0,     // 56 duplexFirstPreference normal
                        0x03, 0, 0, 0,     // 60 duplexSecondPreference row mirror
                    },
                    IdentityRamp(),  // 64 gammaTable
                    {
                        0x01, 0, 0, 0,     // 320 transportType USB
                        0, 0,              // 324 ipBinding.port 0
                        0, 0,              // 326 pad
                        0, 0, 0, 0,        // 328 ipBinding.hostname: empty
                        0xFF, 0xCC, 0x00,  // 332 usbBinding: 255, 204, 0
                        0,                 // 335 pad
                        0, 0, 0, 0,        // 336 reservationId: none
                    }});
}

struct WholeTicketRow {
  const char* name;
  bool scan2, usb;
  sim::DeviceProfile device;
  std::function<void(CindralScan&)> settings;
  SCANNER_PARAMETERS parameters;
  std::function<Bytes(uint16_t port)> octets;
};

SCANNER_PARAMETERS Area(uint32_t left, uint32_t top, uint32_t width, uint32_t length, uint16_t dpi_x, uint16_t dpi_y) {
  SCANNER_PARAMETERS p{};
  p.dwLeft = left;
  p.dwTop = top;
  p.dwWidth = width;
  p.dwLength = length;
  p.wXResolution = dpi_x;
  p.wYResolution = dpi_y;
  return p;
}

SCANNER_PARAMETERS With(SCANNER_PARAMETERS p, uint32_t mode, uint8_t bits, uint32_t options, uint16_t grey,
                        uint16_t method) {
  p.dwScanMode = mode;
  p.byBitsPerChannel = bits;
  p.dwScanOptions = options;
  p.wGreyChannel = grey;
  p.wScanMethod = method;
  return p;
}

// The ticket of the first SubmitJob: the request's only in-argument, from its
// first aligned octet to the end of the message.
Bytes SubmittedTicket(const sim::Scanner& scanner) {
  for (const sim::RecordedRequest& r : scanner.requests()) {
    if (r.operation != "SubmitJob") continue;
    EXPECT_EQ(r.order, sim::ByteOrder::kLittle);
    const size_t at = (r.arguments_offset + 3) & ~size_t{3};
    return at <= r.message.size() ? Bytes(r.message.begin() + static_cast<std::ptrdiff_t>(at), r.message.end()) : Bytes{};
  }
  return {};
}

std::string FirstDifference(const Bytes& sent, const Bytes& golden) {
  size_t at = 0;
  while (at < sent.size() && at < golden.size() && sent[at] == golden[at]) ++at;
  std::ostringstream text;
  text << "first difference at offset " << at << " of " << sent.size() << " sent, " << golden.size() << " golden";
  if (at < sent.size()) text << "; sent 0x" << std::hex << int(sent[at]);
  if (at < golden.size()) text << "; golden 0x" << std::hex << int(golden[at]);
  return text.str();
}

TEST_F(DeviceClientTest, EachTicketGoesOutAsItsGoldenOctets) {
  const WholeTicketRow rows[] = {
      {"Scan2 over TCP: colour JPEG, reserved", true, false, sim::DefaultDevice(),
       [](CindralScan& c) { ASSERT_EQ(c.Reserve(), CINDRAL_SUCCESS); },
       With(Area(30, 60, 2550, 3300, 300, 600), 1, 8, 0, 0, 0), Scan2TcpColourJpeg},
      {"Scan2 over USB: grey green from the duplex feeder, tone map", true, true, sim::DefaultDevice(),
       [](CindralScan& c) {
         c.SetCompressionType(1);
         c.SetDuplex(1);
         const Bytes table = InvertedRamp();
         c.SetGammaTable(table.data());
       },
       With(Area(0, 0, 2550, 4200, 150, 150), 2, 8, 0, 2, 1), Scan2UsbGreyFeederDuplex},
      {"Scan over TCP: dithered black and white", false, false, sim::DefaultDevice(), [](CindralScan&) {},
       With(Area(0, 0, 300, 150, 600, 600), 4, 1, 8, 0, 0), ScanTcpDitheredBlackAndWhite},
      {"Scan over USB: film preview at 600 units", false, true, sim::FullFeaturedDevice(),
       [](CindralScan& c) { c.SetCompressionLevel(0); },
       With(Area(150, 0, 1200, 1800, 1200, 1200), 1, 8, 1, 0, 3), ScanUsbFilmPreviewAt600Units},
  };
  for (const WholeTicketRow& row : rows) {
    SCOPED_TRACE(row.name);
    sim::Config config = Interfaces(row.scan2, row.usb);
    config.device = row.device;
    config.device.exclusive_reservation = false;
    ASSERT_NO_FATAL_FAILURE(StartScanner(config));
    ASSERT_EQ(row.usb ? ConnectUsb() : Connect(), CINDRAL_SUCCESS);
    ASSERT_EQ(client_->Service().Generation().Names().scan2 == 1, row.scan2);
    const uint16_t port = row.usb ? 0 : LocalPortTo(scanner_->service_port());
    if (!row.usb) {
      ASSERT_NE(port, 0);
    }
    ASSERT_NO_FATAL_FAILURE(row.settings(*client_));
    ASSERT_EQ(client_->SetScannerParameters(&row.parameters), CINDRAL_SUCCESS);
    // What the device makes of the ticket is not the question here.
    client_->StartScan();
    const Bytes sent = SubmittedTicket(*scanner_), golden = row.octets(port);
    EXPECT_EQ(sent, golden) << FirstDifference(sent, golden);
    TearDown();
  }
}

}  // namespace
