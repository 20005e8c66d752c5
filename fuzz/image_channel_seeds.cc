// Writes the seed corpus of the image_channel fuzz target: the simulated
// scanner's own data channel for small pages of every kind the target's
// first octet chooses (raw and JPEG, colour and grey, the colour transform,
// realignment, orientations, byte orders, the device's line counts and every
// fault the simulator can put on the channel), each behind that octet.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sim/page_source.h"

namespace {

// The first octet, as image_channel.cc reads it.
constexpr uint8_t kJpeg = 0x01, kJpegSycc = 0x02, kGrey = 0x04, kRealign = 0x08, kLarge = 0x40;
// Places the index in bits 4 and 5, which the target takes back out as `(mode >> 4) & 3` to choose
// its host buffer: Read(1) is 0x10 and picks 333 bytes, Read(3) is 0x30 and picks 65536. The index
// must stay at 3 or below, since Read(4) would be 0x40, the same bit as kLarge. An entry without
// Read gets index 0, the 13-byte buffer.
constexpr uint8_t Read(uint8_t size_index) { return static_cast<uint8_t>(size_index << 4); }

using Fault = sim::PageScript::Fault;

// One corpus file. `name` becomes the file name, so two entries with the same name would leave one
// file; `mode` is written as its first octet and also shapes the ticket, which keeps the page and
// the target's settings in step.
struct Seed {
  const char* name;
  uint8_t mode;
  // A plain function pointer, so the lambdas in the table can't capture. Each gets a newly made
  // PageScript and sets just what differs from its defaults.
  void (*script)(sim::PageScript&);
  bool cancelled_page = false;  // the packet that answers a CancelJob
};

// kJpeg and kJpegSycc are two values of one two-bit field, so an entry takes one of them: together
// they make 3, which still means JPEG but no longer matches the `== 2` test for the colour
// transform. For example, kJpegSycc | kLarge | Read(2) is 0x62: JPEG with the transform, 37 x 23
// pixels, reads of 4096 bytes.
const Seed kSeeds[] = {
    {"raw_rgb", 0, [](sim::PageScript& s) { s.band_rows = 4; }},
    {"raw_grey_reads_of_333", kGrey | Read(1), [](sim::PageScript& s) { s.band_rows = 5; }},
    {"raw_rgb_large_big_endian", kLarge | Read(2), [](sim::PageScript& s) { s.order = sim::ByteOrder::kBig; }},
    {"raw_alternate_order", Read(3), [](sim::PageScript& s) { s.band_rows = 3, s.alternate_order = true; }},
    {"raw_rot180", 0, [](sim::PageScript& s) { s.band_rows = 6, s.orientation = sim::kOrientationRot180; }},
    {"raw_row_mirror_grey", kGrey, [](sim::PageScript& s) { s.orientation = sim::kOrientationRowMirror; }},
    {"raw_vert_invert_large", kLarge, [](sim::PageScript& s) { s.band_rows = 7, s.orientation = sim::kOrientationVertInvert; }},
    {"raw_realign", kRealign | Read(1), [](sim::PageScript& s) { s.band_rows = 4; }},
    {"raw_realign_rot180_large", kRealign | kLarge, [](sim::PageScript& s) { s.orientation = sim::kOrientationRot180; }},
    {"raw_empty_packet_mid_page", 0, [](sim::PageScript& s) { s.band_rows = 4, s.empty_packet_mid_page = true; }},
    {"raw_end_of_job_without_end_of_page", 0, [](sim::PageScript& s) { s.end_of_job_without_end_of_page = true; }},
    {"raw_more_lines_stated", kLarge, [](sim::PageScript& s) { s.band_rows = 8, s.total_lines_delta = 7; }},
    {"raw_fewer_lines_stated_rot180", 0, [](sim::PageScript& s) { s.orientation = sim::kOrientationRot180, s.total_lines_delta = -9; }},
    {"jpeg_rgb", kJpeg, [](sim::PageScript& s) { s.jpeg_packet_octets = 100; }},
    {"jpeg_sycc", kJpegSycc | Read(1), [](sim::PageScript& s) { s.jpeg_packet_octets = 64; }},
    {"jpeg_grey", kJpeg | kGrey, [](sim::PageScript& s) { s.jpeg_packet_octets = 50; }},
    {"jpeg_sycc_rot180_large", kJpegSycc | kLarge | Read(2), [](sim::PageScript& s) { s.orientation = sim::kOrientationRot180; }},
    {"jpeg_row_mirror", kJpeg | Read(3), [](sim::PageScript& s) { s.orientation = sim::kOrientationRowMirror; }},
    {"jpeg_vert_invert_grey", kJpeg | kGrey, [](sim::PageScript& s) { s.jpeg_packet_octets = 77, s.orientation = sim::kOrientationVertInvert; }},
    {"jpeg_realign", kJpegSycc | kRealign, [](sim::PageScript& s) { s.jpeg_packet_octets = 200; }},
    {"jpeg_alternate_order_q40", kJpeg | kLarge, [](sim::PageScript& s) { s.jpeg_packet_octets = 90, s.alternate_order = true, s.jpeg_quality = 40; }},
    {"jpeg_empty_packet_mid_page", kJpeg, [](sim::PageScript& s) { s.jpeg_packet_octets = 128, s.empty_packet_mid_page = true; }},
    {"jpeg_end_of_job_without_end_of_page", kJpegSycc, [](sim::PageScript& s) { s.end_of_job_without_end_of_page = true; }},
    {"raw_cut_packet", 0, [](sim::PageScript& s) { s.band_rows = 4, s.fault = Fault::kCutPacket, s.fault_after_packets = 2; }},
    {"raw_close_mid_page", kGrey, [](sim::PageScript& s) { s.band_rows = 4, s.fault = Fault::kCloseMidPage; }},
    {"raw_oversize_length", 0, [](sim::PageScript& s) { s.band_rows = 4, s.fault = Fault::kOversizeLength; }},
    {"raw_silent", 0, [](sim::PageScript& s) { s.band_rows = 4, s.fault = Fault::kSilent; }},
    {"raw_cancelled_first_packet", 0, [](sim::PageScript& s) { s.fault = Fault::kCancelledFirstPacket; }},
    {"raw_device_cancel", 0, [](sim::PageScript& s) { s.band_rows = 4, s.fault = Fault::kDeviceCancel, s.fault_after_packets = 2; }},
    {"jpeg_cut_packet", kJpeg, [](sim::PageScript& s) { s.jpeg_packet_octets = 100, s.fault = Fault::kCutPacket; }},
    {"jpeg_oversize_length", kJpegSycc, [](sim::PageScript& s) { s.jpeg_packet_octets = 100, s.fault = Fault::kOversizeLength; }},
    {"jpeg_device_cancel", kJpegSycc, [](sim::PageScript& s) { s.jpeg_packet_octets = 100, s.fault = Fault::kDeviceCancel; }},
    {"jpeg_cancelled_first_packet_rot180", kJpeg, [](sim::PageScript& s) { s.orientation = sim::kOrientationRot180, s.fault = Fault::kCancelledFirstPacket; }},
    {"cancel_job_answer", kJpeg, [](sim::PageScript&) {}, true},
};

// The page the target's Image expects for `mode`: 16 x 16 or 37 x 23 pixels at 300 dpi.
sim::JobBasics TicketFor(uint8_t mode) {
  sim::JobBasics t;
  const bool large = (mode & kLarge) != 0, grey = (mode & kGrey) != 0;
  t.xResolution = t.yResolution = 300;
  t.coordinates = sim::kCoords300;  // one unit a pixel
  // These sizes repeat dwPixelWidth and dwPixelHeight in image_channel.cc and have to change
  // together with them.
  t.xExtent = large ? 37 : 16;
  t.yExtent = large ? 23 : 16;
  t.compression = (mode & 3) != 0 ? sim::kCompressionJpeg : sim::kCompressionNone;
  // The transform is tested before grey, so a mode with both bits would get kColorSycc with a bit
  // depth of 8; no entry in the table combines them.
  t.colorMode = (mode & 3) == 2 ? sim::kColorSycc : grey ? sim::kColorGrey : sim::kColorSrgb;
  t.bitDepth = grey ? 8 : 24;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  // Clears the folder with everything in it, so files of seeds since renamed or dropped don't stay
  // in the corpus. A folder that doesn't exist yet is no error here.
  std::filesystem::remove_all(folder, error);
  // create_directories returns false for a directory that already exists, so a folder that could
  // not be removed ends the run here too, instead of mixing old and new seeds.
  if (!std::filesystem::create_directories(folder, error)) {
    std::fprintf(stderr, "cannot make %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  for (const Seed& seed : kSeeds) {
    sim::PageScript script;
    seed.script(script);
    sim::StartedPage page;
    page.job_id = 1;
    page.page = 1;
    page.ticket = TicketFor(seed.mode);
    // Each seed is a job of a single page, so its first page is also its last.
    page.last = true;
    page.cancelled = seed.cancelled_page;
    const sim::PagePush push = sim::MakePagePush(script, page);
    std::ofstream out(folder / seed.name, std::ios::binary);
    // The target takes data[0] as the mode and hands the channel everything from data + 1, so this
    // octet must come before the packets.
    out.put(static_cast<char>(seed.mode));
    out.write(reinterpret_cast<const char*>(push.octets.data()), static_cast<std::streamsize>(push.octets.size()));
    // A stream that failed to open stays failed through put and write, so this one test covers the
    // open as well. The first failure stops the run, leaving the seeds already written in place.
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", seed.name);
      return 1;
    }
  }
  return 0;
}
