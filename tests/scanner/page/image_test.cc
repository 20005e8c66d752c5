// Image against pages the simulated scanner makes, pushed through a socket
// pair: pass-through and pipeline pages, orientations, byte orders, the
// device's line count, and every fault of the data channel.
#include "page/image.h"

#include "page_scripts.h"
#include "sim/page_source.h"
#include "sim/scan_packet.h"
#include "socket_channel.h"
#include "support/jpeg_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Drives Image through whole pages and compares what the host receives with the simulator's own
// pixels or with libjpeg's decode. A PageSpec is turned into the device's job, the host's ticket
// and the buffer info, so both sides agree unless a test makes them differ on purpose. ReadPage
// connects a simulated peer to an Image, and ReadAll reads until the page ends and gathers an
// Outcome. Tests that need a special channel, hand-made packets or realignment build the Image
// themselves and then call ReadAll. The short timeout serves tests that wait for a read to be
// given up.
constexpr uint32_t kShortTimeoutMs = 300;

// Rows fill this in order as width, height, bits and JPEG, so {101, 70, 8, false} is a raw grey
// page of 101 by 70.
struct PageSpec {
  uint32_t width = 96;
  uint32_t height = 80;
  uint32_t bits = 24;
  bool jpeg = false;
};

sim::JobBasics Basics(const PageSpec& p) {
  sim::JobBasics b;
  b.coordinates = sim::kCoords300;
  // The resolution matches the 300 of the coordinates, so the extents below are plain pixel
  // counts: a width of 96 gives an xExtent of 96.
  b.xResolution = b.yResolution = 300;
  b.xExtent = static_cast<int32_t>(p.width);
  b.yExtent = static_cast<int32_t>(p.height);
  b.bitDepth = p.bits;
  b.compression = p.jpeg ? sim::kCompressionJpeg : sim::kCompressionNone;
  // Colour JPEG is sent as sYCC and raw colour as sRGB, which is why only the former needs a
  // colour conversion; 8-bit and 1-bit pages are both grey.
  b.colorMode = p.bits == 24 ? (p.jpeg ? sim::kColorSycc : sim::kColorSrgb) : sim::kColorGrey;
  return b;
}

// Takes its values from Basics, so the host's ticket cannot drift from the job the simulated
// device works to.
ScanSettings2 Ticket(const PageSpec& p) {
  const sim::JobBasics b = Basics(p);
  ScanSettings2 t;
  t.xResolution(b.xResolution);
  t.yResolution(b.yResolution);
  t.compression(b.compression);
  t.colorMode(b.colorMode);
  t.bitDepth(b.bitDepth);
  t.transportType(2);
  return t;
}

BUFFER_INFO Info(const PageSpec& p) {
  // The simulator's own geometry sets the line length, so the host is told the same bytes per line
  // as the device sends.
  const sim::PageGeometry g = sim::GeometryOf(Basics(p));
  BUFFER_INFO info{};
  info.dwPixelWidth = g.width;
  info.dwPixelHeight = g.height;
  info.dwBytesPerLine = g.bytes_per_line;
  return info;
}

sim::StartedPage Started(const PageSpec& p, bool last = true) {
  sim::StartedPage s;
  s.job_id = 1;
  // Expected pages are made with PagePixels and PageJpeg for page 1 as well; another number here
  // would have to be matched there.
  s.page = 1;
  s.ticket = Basics(p);
  s.last = last;
  return s;
}

// The bytes add up over all calls, while the status and the flags are those of the last call
// alone.
struct Outcome {
  std::vector<uint8_t> bytes;
  CINDRAL_STATUS status = 0;
  uint32_t end_of_page = 0, end_of_job = 0, cancelled = 0;
  int calls = 0;
  int32_t excess = 0;
  std::vector<IpXformRecord> transforms;
};

// Reads the page the way ReadScan does: until a call reports the end, a
// cancellation or a failure; into `host` when given (`piece` octets long).
Outcome ReadAll(Image& image, uint32_t piece, std::vector<uint8_t>* host = nullptr) {
  Outcome o;
  std::vector<uint8_t> own;
  std::vector<uint8_t>& buffer = host != nullptr ? *host : own;
  // Sized once, before the loop, so the buffer's address stays the same for every read and a
  // caller that passed `host` can compare recorded addresses with it afterwards.
  buffer.resize(piece);
  for (;;) {
    uint32_t read = 0;
    o.status = image.GetUncompressedBuffer(buffer.data(), piece, &read, &o.end_of_page, &o.end_of_job, &o.cancelled);
    ++o.calls;
    // Octets are taken before the status is looked at, so data delivered along with an end, a
    // cancellation or a failure still counts.
    o.bytes.insert(o.bytes.end(), buffer.begin(), buffer.begin() + read);
    // The limit on calls ends a page that reports neither progress nor an end; the caller's checks
    // of the flags then fail instead of the test hanging.
    if (o.status != 0 || o.end_of_page || o.end_of_job || o.cancelled || o.calls > 100000) break;
  }
  // Asked only after the loop, since the device's line count is settled by the page's last packet.
  o.excess = image.GetExcessLines();
  o.transforms = image.transforms();
  return o;
}

Outcome ReadPage(const PageSpec& p, const sim::PageScript& script, uint32_t piece = 4096,
            uint32_t timeout_ms = 5000, const sim::StartedPage* started = nullptr) {
  // Declared before the image, so the channel the image points to is destroyed after it.
  PagePeer peer(sim::MakePagePush(script, started ? *started : Started(p)));
  const ScanSettings2 ticket = Ticket(p);
  Image image(ticket, Info(p), {}, {&peer.channel(), timeout_ms});
  return ReadAll(image, piece);
}

// Within the decoder's tolerance of libjpeg's own decode of the file.
void ExpectNearLibjpeg(const std::vector<uint8_t>& got, const std::vector<uint8_t>& jpeg, bool colour) {
  const std::vector<uint8_t> reference =
      colour ? jpegtest::DecodeToRgbWithLibjpeg(jpeg) : jpegtest::DecodeWithLibjpeg(jpeg);
  // Fatal, because the loop below indexes both vectors by the size of the first.
  ASSERT_EQ(got.size(), reference.size());
  int worst = 0;
  double sum = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(got[i] - reference[i]);
    worst = std::max(worst, d);
    sum += d;
  }
  // Colour is allowed more, as its samples go through a colour conversion after the decode. The
  // peak catches a local error and the mean an overall shift: grey samples all wrong by 1 pass the
  // limit of 2 but fail the mean of 0.35.
  EXPECT_LE(worst, colour ? 6 : 2);
  EXPECT_LE(sum / static_cast<double>(got.size()), colour ? 0.5 : 0.35);
}

TEST(Image, RawPagesArriveExactlyWhateverTheOrientationByteOrderOrHostBuffer) {
  struct Row {
    const char* name;
    uint32_t bits;
    uint32_t orientation;
    bool alternate_order;
    uint32_t piece;
    // Number of transforms the page should need: none when the octets can be passed through, one
    // when the orientation has to be undone.
    size_t transforms;
  };
  const Row rows[] = {
      {"grey, normal: passed through", 8, 1, false, 4096, 0},
      {"colour, host buffer smaller than a packet", 24, 1, false, 1000, 0},
      {"black and white", 1, 1, false, 333, 0},
      {"byte order changing every packet", 24, 1, true, 4096, 0},
      {"Rot180", 24, 2, false, 4096, 1},
      {"rows mirrored", 8, 3, false, 777, 1},
      {"vertically inverted", 24, 4, false, 4096, 1},
      {"Rot180 black and white", 1, 2, false, 4096, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 101 is no multiple of 8, so a black and white row ends inside an octet (12 * 8 + 5), and 70
    // rows do not divide evenly into packets of 16, which leaves a last packet of 6.
    const PageSpec p{101, 70, row.bits, false};
    sim::PageScript script = PacketScript(16, row.alternate_order);
    script.orientation = row.orientation;
    const Outcome o = ReadPage(p, script, row.piece);
    EXPECT_EQ(o.status, 0u);
    EXPECT_EQ(o.end_of_page, 1u);
    EXPECT_EQ(o.end_of_job, 1u);
    EXPECT_EQ(o.cancelled, 0u);
    EXPECT_EQ(o.transforms.size(), row.transforms);
    // The expected page is the same upright one for every orientation, so a turned page has to
    // come out turned back.
    EXPECT_TRUE(o.bytes == sim::PagePixels(Basics(p), 1));
    EXPECT_EQ(o.excess, 0);
  }
}

// A channel that remembers where each read put its octets.
class RecordingChannel : public DataChannel {
 public:
  explicit RecordingChannel(DataChannel& inner) : inner_(inner) {}
  Arrival Receive(uint8_t* into, uint32_t count, Clock::time_point deadline) override {
    // Noted before the read and with the count asked for, so a packet that is cut short still
    // shows where it was begun.
    reads_.push_back({into, count});
    return inner_.Receive(into, count, deadline);
  }
  // Reads of `count` octets asked into [from, from + size).
  size_t ReadsInto(const uint8_t* from, size_t size, uint32_t count) const {
    // The count must match exactly and the whole read must lie inside the range, which leaves out
    // reads of other lengths and reads into the packet's own buffer.
    return static_cast<size_t>(std::count_if(reads_.begin(), reads_.end(), [&](const auto& r) {
      return r.second == count && r.first >= from && r.first + count <= from + size;
    }));
  }

 private:
  DataChannel& inner_;
  std::vector<std::pair<const uint8_t*, uint32_t>> reads_;
};

// Once the first packet has shown that the page needs no transform, a packet
// that fits the room left in the host's buffer is received straight into it;
// one that does not, or a page that is transformed, goes through the
// packet's buffer. A packet cut short is not counted as read.
TEST(Image, APassedThroughPacketThatFitsIsReceivedStraightIntoTheHostsBuffer) {
  using Fault = sim::PageScript::Fault;
  struct Row {
    const char* name;
    uint32_t orientation;
    uint32_t piece;
    Fault fault;
    size_t straight;  // packets received into the host's buffer, or begun there
  };
  const PageSpec p{80, 64, 24, false};
  // 80 pixels of 3 octets over 8 rows make 1920 octets, and the page's 64 rows make eight such
  // packets.
  const uint32_t packet = 80 * 3 * 8;  // eight rows
  const uint32_t page = packet * 8;
  // The first packet is always buffered, which leaves 7 of 8 in a page-sized buffer. With 2880
  // octets a read, packet 1 leaves 960 free, so packet 2 is buffered and half of it carried over;
  // packet 3 then fits the 1920 left. Packet 4 fits the next read, packet 5 does not, and the
  // pattern repeats for 6, 7 and 8: packets 3, 4, 6 and 7 go straight. In the cut page, packet 2
  // and the begun packet 3 count.
  const Row rows[] = {
      {"room for every packet but the first", 1, page, Fault::kNone, 7},
      {"room for a packet and a half a read", 1, packet * 3 / 2, Fault::kNone, 4},
      {"less room than a packet", 1, packet - 1, Fault::kNone, 0},
      {"a page turned over", 2, page, Fault::kNone, 0},
      {"the third packet cut short", 1, page, Fault::kCutPacket, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::PageScript script = row.fault == Fault::kNone ? PacketScript(8) : FaultScript(row.fault, 8);
    script.orientation = row.orientation;
    PagePeer peer(sim::MakePagePush(script, Started(p)));
    RecordingChannel channel(peer.channel());
    const ScanSettings2 ticket = Ticket(p);
    Image image(ticket, Info(p), {}, {&channel, kShortTimeoutMs});
    std::vector<uint8_t> host;
    // Reads into a buffer owned by the test, whose address is needed for the count below.
    const Outcome o = ReadAll(image, row.piece, &host);
    EXPECT_EQ(channel.ReadsInto(host.data(), host.size(), packet), row.straight);
    std::vector<uint8_t> expected = sim::PagePixels(Basics(p), 1);
    if (row.fault == Fault::kNone) {
      EXPECT_EQ(o.status, 0u);
      EXPECT_EQ(o.end_of_page, 1u);
    } else {
      EXPECT_EQ(o.status, CINDRAL_ABORTED);
      EXPECT_EQ(o.cancelled, 1u);
      // Octets of the third packet may already lie in the host's buffer, but they must not be
      // reported: only 2 * 1920 = 3840 count.
      expected.resize(2 * packet);  // the two whole packets before the cut
    }
    EXPECT_TRUE(o.bytes == expected);
  }
}

TEST(Image, EndOfPageComesWithTheLastByteNotBefore) {
  const PageSpec p{64, 32, 8, false};
  sim::PageScript script;
  script.band_rows = 32;  // one packet: the page's last
  // The buffer holds exactly the page's 2048 octets, so the call that fills it must also report
  // the end; an end that came with an extra, empty read would make two calls.
  const uint32_t page = 64 * 32;
  const Outcome o = ReadPage(p, script, page);
  EXPECT_EQ(o.bytes.size(), page);
  EXPECT_EQ(o.calls, 1);
  EXPECT_EQ(o.end_of_page, 1u);
}

TEST(Image, JpegPagesDecodeWithinToleranceOfLibjpeg) {
  struct Row {
    const char* name;
    uint32_t bits;
    // Splits the JPEG data by octets, not by rows, so a packet may end anywhere in the compressed
    // stream and the decoder has to carry on across packets.
    uint32_t packet_octets;
    uint32_t piece;
    bool empty_packet;
  };
  const Row rows[] = {
      {"colour in sYCC", 24, 32768, 8192, false},
      {"colour, small packets and small reads", 24, 700, 999, false},
      {"grey", 8, 1500, 4096, false},
      {"an empty packet mid-page is not the end", 24, 900, 4096, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PageSpec p{120, 90, row.bits, true};
    sim::PageScript script;
    script.jpeg_packet_octets = row.packet_octets;
    script.empty_packet_mid_page = row.empty_packet;
    const Outcome o = ReadPage(p, script, row.piece);
    EXPECT_EQ(o.status, 0u);
    EXPECT_EQ(o.end_of_page, 1u);
    // Fatal, because the records are indexed below.
    ASSERT_FALSE(o.transforms.empty());
    EXPECT_EQ(o.transforms[0].iBuiltin, IP_BUILTIN_JPEG_DECODE);
    if (row.bits == 24) {
      // A colour page is decoded and then converted from sYCC, in that order; a grey page stops
      // after the decode.
      ASSERT_EQ(o.transforms.size(), 2u);
      EXPECT_EQ(o.transforms[1].iBuiltin, IP_BUILTIN_COLOR_SPACE);
      EXPECT_EQ(o.transforms[1].aArg[0], 2);
    }
    ExpectNearLibjpeg(o.bytes, sim::PageJpeg(Basics(p), 1), row.bits == 24);
  }
}

TEST(Image, MirrorArgumentsFollowTheFirstPacketsOrientation) {
  struct Row {
    uint32_t orientation;
    intptr_t mirror, flip;
  };
  // Orientation 2 sets both arguments, 3 only the second and 4 only the first.
  for (const Row row : {Row{2, 1, 1}, Row{3, 0, 1}, Row{4, 1, 0}}) {
    SCOPED_TRACE(row.orientation);
    const PageSpec p{40, 30, 8, false};
    sim::PageScript script;
    script.orientation = row.orientation;
    const Outcome o = ReadPage(p, script);
    ASSERT_EQ(o.transforms.size(), 1u);
    EXPECT_EQ(o.transforms[0].iBuiltin, IP_BUILTIN_MIRROR);
    EXPECT_EQ(o.transforms[0].aArg[0], row.mirror);
    EXPECT_EQ(o.transforms[0].aArg[1], row.flip);
    // The page's height, which the transform needs to turn the rows over.
    EXPECT_EQ(o.transforms[0].aArg[2], 30);
  }
}

TEST(Image, TheDevicesLineCountNeitherOverflowsTheFlipNorHidesExcessLines) {
  // A device that claims more lines than the page holds: the flip works on
  // the height the pipeline was opened for.
  {
    const PageSpec p{50, 40, 24, false};
    sim::PageScript script;
    script.orientation = 2;
    // Far above the page's 40 lines; a flip that placed its rows by the device's figure would
    // write well outside the page.
    script.total_lines_delta = 100000;
    const Outcome o = ReadPage(p, script);
    EXPECT_EQ(o.status, 0u);
    EXPECT_TRUE(o.bytes == sim::PagePixels(Basics(p), 1));
  }
  // The pipeline makes 10 lines more than the last packet says.
  {
    const PageSpec p{64, 48, 8, true};
    sim::PageScript script;
    script.total_lines_delta = -10;
    const Outcome o = ReadPage(p, script);
    EXPECT_EQ(o.status, 0u);
    // The decoder yields all 48 lines while the device's count comes to 38, and the difference is
    // reported as excess without failing the page.
    EXPECT_EQ(o.excess, 10);
  }
}

TEST(Image, AFaultOfTheDataChannelEndsThePageWithItsStatusAndNeverHangs) {
  using Fault = sim::PageScript::Fault;
  struct Row {
    const char* name;
    Fault fault;
    bool jpeg;
    CINDRAL_STATUS status;
    // A cancellation by the device is an orderly end, with status 0 and the job ended. A broken or
    // silent channel gives 13, the value of CINDRAL_ABORTED, and leaves the end of job unset. Both
    // set `cancelled`.
    uint32_t cancelled, end_of_job;
    // Raw pages in normal orientation never open a pipeline. A JPEG page does so once its first
    // packet has been accepted, so a cancelled first packet leaves it closed.
    bool pipeline_opened;
  };
  const Row rows[] = {
      {"cut packet", Fault::kCutPacket, false, 13, 1, 0, false},
      {"connection closed mid-page", Fault::kCloseMidPage, true, 13, 1, 0, true},
      {"oversize length", Fault::kOversizeLength, false, 13, 1, 0, false},
      {"silent device", Fault::kSilent, true, 13, 1, 0, true},
      {"cancelled first packet", Fault::kCancelledFirstPacket, true, 0, 1, 1, false},
      {"device cancels a raw page", Fault::kDeviceCancel, false, 0, 1, 1, false},
      {"device cancels a JPEG page", Fault::kDeviceCancel, true, 0, 1, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PageSpec p{80, 64, 24, row.jpeg};
    const sim::PageScript script = FaultScript(row.fault, 8, 400);
    const auto started = std::chrono::steady_clock::now();
    const Outcome o = ReadPage(p, script, 4096, kShortTimeoutMs);
    // Ten times the read timeout of 300 ms: room for a slow machine, yet short enough to show that
    // the wait was bounded.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.cancelled, row.cancelled);
    EXPECT_EQ(o.end_of_job, row.end_of_job);
    EXPECT_EQ(o.end_of_page, 0u);
    EXPECT_EQ(!o.transforms.empty(), row.pipeline_opened);
  }
}

TEST(Image, AJpegFrameOfAnotherShapeThanThePageEndsItAsAPipelineFailure) {
  struct Row {
    const char* name;
    PageSpec page;  // what the host was told
    PageSpec sent;  // the frame the device encoded
    uint16_t claimed_width = 0, claimed_height = 0;  // what its header says instead, when not 0
  };
  const Row rows[] = {
      {"wider frame", {64, 48, 24, true}, {512, 48, 24, true}},
      {"narrower frame", {64, 48, 8, true}, {40, 48, 8, true}},
      {"colour frame for a grey page", {64, 48, 8, true}, {64, 48, 24, true}},
      // What the fuzzer found: a header claiming a huge frame over a few
      // octets of data, which the decoder pads out with rows up to its height.
      {"header claims 8229 x 16391", {37, 23, 8, true}, {64, 16, 24, true}, 8229, 16391},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::ScanPacket packet;
    packet.buffer = sim::PageJpeg(Basics(row.sent), 1);
    packet.imageOrientation = sim::kOrientationNormal;
    if (row.claimed_width != 0) {
      std::vector<uint8_t>& jpeg = packet.buffer;
      // Looks for the frame header and stops where the furthest octet patched, i + 8, would pass
      // the end.
      for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC0) continue;  // SOF0: length, precision, height, width
        // Both sizes are stored high octet first: 16391 is 0x4007 and goes in as 0x40, 0x07; 8229
        // is 0x2025 and goes in as 0x20, 0x25.
        jpeg[i + 5] = static_cast<uint8_t>(row.claimed_height >> 8);
        jpeg[i + 6] = static_cast<uint8_t>(row.claimed_height);
        jpeg[i + 7] = static_cast<uint8_t>(row.claimed_width >> 8);
        jpeg[i + 8] = static_cast<uint8_t>(row.claimed_width);
        break;
      }
    }
    PagePeer peer(HandMadePage({packet}, row.page.height, true));
    Image image(Ticket(row.page), Info(row.page), {}, {&peer.channel(), 5000});
    const Outcome o = ReadAll(image, 4096);
    // Distinct from the aborted status of a channel fault: the packets arrived whole, but their
    // contents do not fit the page.
    EXPECT_EQ(o.status, CINDRAL_IMAGE_ERROR);
    EXPECT_EQ(o.cancelled, 1u);
    // No row may reach the host, which laid out its buffer for the page it was told of.
    EXPECT_TRUE(o.bytes.empty());
    // The mismatch has to show at the frame header, not after thousands of padded rows have been
    // read.
    EXPECT_LT(o.calls, 3);
  }
}

// A device that sends nothing but empty packets, as fast as they are read,
// until the fault's own end far past the read bound.
class EmptyPacketsChannel : public DataChannel {
 public:
  Arrival Receive(uint8_t* into, uint32_t count, Clock::time_point) override {
    // Ends the flood after 20 seconds, so an image that ignored its read bound would fail the
    // test's 10-second check instead of looping for ever.
    if (Clock::now() > until_) return {};
    // Fills whatever count is asked for. The position is kept between calls, so a packet read in
    // several pieces still continues where the last piece stopped.
    for (uint32_t i = 0; i < count; ++i) {
      into[i] = packet_[at_];
      at_ = (at_ + 1) % packet_.size();
    }
    return {count, false};
  }
  size_t packet_size() const { return packet_.size(); }

 private:
  const std::vector<uint8_t> packet_ = sim::EncodePage({sim::ScanPacket{}});
  size_t at_ = 0;
  const std::chrono::steady_clock::time_point until_ = std::chrono::steady_clock::now() + std::chrono::seconds(20);
};

// Empty packets move the page no further: they are given up at the read
// bound as silence is, and the channel is out of step (it keeps pushing).
TEST(Image, ADeviceThatSendsOnlyEmptyPacketsIsGivenUpAtTheReadBound) {
  for (const bool jpeg : {false, true}) {
    SCOPED_TRACE(jpeg ? "JPEG page" : "raw page");
    EmptyPacketsChannel channel;
    ASSERT_EQ(channel.packet_size() % 4, 0u);  // so that each repeat begins a packet
    const PageSpec p{80, 64, 24, jpeg};
    Image image(Ticket(p), Info(p), {}, {&channel, kShortTimeoutMs});
    const auto started = std::chrono::steady_clock::now();
    const Outcome o = ReadAll(image, 4096);
    // Lies between the 300 ms bound and the channel's own 20-second end, so passing shows that the
    // image gave up by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(o.status, 13u);
    EXPECT_TRUE(o.bytes.empty());
    EXPECT_FALSE(image.DiscardRest());
  }
}

TEST(Image, AnEndOfJobWithoutAnEndOfPageEndsThePage) {
  const PageSpec p{48, 32, 24, true};
  sim::PageScript script;
  script.end_of_job_without_end_of_page = true;
  const Outcome o = ReadPage(p, script);
  EXPECT_EQ(o.status, 0u);
  EXPECT_EQ(o.end_of_job, 1u);
  // The end of the job alone stops the reading, but it must not be passed on as an end of page the
  // device never sent.
  EXPECT_EQ(o.end_of_page, 0u);
  ExpectNearLibjpeg(o.bytes, sim::PageJpeg(Basics(p), 1), true);
}

TEST(Image, WithoutAChannelThePageIsAbortedAtOnce) {
  const PageSpec p;
  Image image(Ticket(p), Info(p), {}, {nullptr, 1000});
  uint8_t buffer[16];
  // Set to 7 so that the zeros checked below show that the call wrote every output even though it
  // failed.
  uint32_t read = 7, eop = 7, eoj = 7, cancelled = 7;
  EXPECT_EQ(image.GetUncompressedBuffer(buffer, sizeof buffer, &read, &eop, &eoj, &cancelled), 13u);
  EXPECT_EQ(read + eop + eoj + cancelled, 0u);
}

TEST(Image, RealignmentNeedsAScan2DeviceThreeChannelsAndBothOffsetArrays) {
  const PageSpec p{64, 16, 24, false};
  RealignmentInfo info;
  info.needsRealignment(1);
  info.lColumns(64);
  // Matches the largest of the channel offsets below, 4.
  info.lMaxOffset(4);
  info.lChannels(3);
  std::vector<uint16_t> columns(64, 3), channels = {0, 2, 4};
  struct Row {
    const char* name;
    bool scan2;
    size_t channel_count;
    bool realigned;
  };
  for (const Row row : {Row{"Scan2 device", true, 3, true}, Row{"Scan device", false, 3, false},
                        Row{"two channels", true, 2, false}, Row{"no channel offsets", true, 0, false}}) {
    SCOPED_TRACE(row.name);
    PagePeer peer(sim::MakePagePush({}, Started(p)));
    // Refers to the arrays instead of holding them, so `info`, `columns` and `channels` must
    // outlive the image. A count of 2 or 0 merely shortens the view of the same three offsets.
    const ImageRealignment realignment{&info, columns, {channels.data(), row.channel_count}};
    const ScanSettings2 ticket2 = Ticket(p);
    ScanSettings ticket;
    ticket.bitDepth(24);
    ticket.xResolution(300);
    ticket.yResolution(300);
    ticket.transportType(2);
    // The type of the ticket picks the constructor, and with it whether the device counts as
    // Scan2; all other inputs are the same.
    std::unique_ptr<Image> image = row.scan2 ? std::make_unique<Image>(ticket2, Info(p), realignment, ImageSource{&peer.channel(), 5000})
                                             : std::make_unique<Image>(ticket, Info(p), realignment, ImageSource{&peer.channel(), 5000});
    const Outcome o = ReadAll(*image, 4096);
    EXPECT_EQ(o.status, 0u);
    // When realignment is not possible the page is still delivered in full, 64 * 16 * 3 = 3072
    // octets, and is not refused.
    EXPECT_EQ(o.bytes.size(), 64u * 16 * 3);
    ASSERT_EQ(o.transforms.size(), row.realigned ? 1u : 0u);
    if (row.realigned) {
      const IpXformRecord& r = o.transforms[0];
      EXPECT_EQ(r.iBuiltin, IP_BUILTIN_REALIGN);
      EXPECT_EQ(r.aArg[0], 64);
      EXPECT_EQ(r.aArg[1], 4);
      // The three channel offsets, 0, 2 and 4, follow in arguments 2 to 4.
      EXPECT_EQ(r.aArg[2], 0);
      EXPECT_EQ(r.aArg[3], 2);
      EXPECT_EQ(r.aArg[4], 4);
      const uint16_t* offsets = nullptr;
      // The argument data carries a pointer in its raw octets, so it is copied out before use. It
      // must point at the caller's own column array, not at a copy.
      std::memcpy(&offsets, r.aArgData, sizeof offsets);
      EXPECT_EQ(offsets, columns.data());
    }
  }
}

// The packets of a page together stay within the page's cap, each one
// within the part of it that is left; without the page's size only each
// packet is bounded.
TEST(Image, APagesPacketsTogetherStayWithinItsCap) {
  const PageSpec p{80, 64, 24, false};
  // At 240 octets a line, 64 lines and the slack of 65536 make 80896.
  const uint32_t cap = Image::PacketCap(Info(p));
  struct Row {
    const char* name;
    BUFFER_INFO info;
    CINDRAL_STATUS status;
    uint32_t end_of_page;
  };
  const Row rows[] = {
      {"the page's size known", Info(p), 13, 0},
      {"the page's size unknown", BUFFER_INFO{}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Three packets of half the cap each: every one fits the packet cap.
    std::vector<sim::ScanPacket> packets(3);
    // Two halves of 40448 use up the cap exactly, so with a known size the third packet is refused
    // although it is no larger than the others.
    for (sim::ScanPacket& packet : packets) packet.buffer.assign(cap / 2, 0x5A);
    PagePeer peer(HandMadePage(std::move(packets), p.height, true));
    const ScanSettings2 ticket = Ticket(p);
    Image image(ticket, row.info, {}, {&peer.channel(), 5000});
    const Outcome o = ReadAll(image, 1 << 20);
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.end_of_page, row.end_of_page);
  }
}

TEST(Image, PacketCapIsThePageAndSlackOrAFixedBoundWhenTheSizeIsUnknown) {
  BUFFER_INFO info{};
  EXPECT_EQ(Image::PacketCap(info), 64u << 20);
  info.dwBytesPerLine = 300;
  info.dwPixelHeight = 100;
  // 300 * 100 octets of page and 65536 of slack give 95536.
  EXPECT_EQ(Image::PacketCap(info), 30000u + 65536u);
  info.dwBytesPerLine = 0xFFFFFFFF;
  info.dwPixelHeight = 0xFFFFFFFF;
  // The product of these two does not fit 32 bits, so the cap has to be limited, neither wrapping
  // nor reaching the largest value.
  EXPECT_LT(Image::PacketCap(info), 0xFFFFFFFFu);
}

}  // namespace
