/*
 * Draws a test page to fit a job ticket and turns it into the octets, pauses and ending that one
 * page push consists of. MakePagePush leads: Payloads renders the page, compresses it if the
 * ticket asks for that and cuts it into pieces, then a loop wraps each piece in a ScanPacket and
 * hands it to a PageWriter, whose finish moves the result into the PagePush. A scripted fault
 * strikes at one page, and for most faults at one packet within it. GeometryOf supplies the sizes
 * for drawing, encoding and the announced line count, so that these agree. PagePixels and PageJpeg
 * give the same page unturned and without faults.
 */
#include "sim/page_source.h"

#include <algorithm>
#include <span>

#include "sim/device_profile.h"
#include "sim/giop.h"
#include "sim/jpeg_band.h"
#include "sim/scan_constants.h"
#include "sim/scan_packet.h"

namespace sim {
namespace {

// A buffer count no page comes near.
constexpr uint32_t kOversizeCount = 0x7FFFFFF0;
// Octets that belong to no packet.
constexpr uint8_t kStray[] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

// The faults after which the page goes no further.
bool StopsPage(PageScript::Fault fault) {
  using Fault = PageScript::Fault;
  return fault == Fault::kCutPacket || fault == Fault::kCloseMidPage || fault == Fault::kOversizeLength ||
         fault == Fault::kSilent || fault == Fault::kDeviceCancel;
}

// Unlike the faults of StopsPage, these let the page run on: the remaining packets follow, but no
// longer where a reader expects them.
bool PutsOutOfStep(PageScript::Fault fault) {
  using Fault = PageScript::Fault;
  return fault == Fault::kLengthOff || fault == Fault::kStrayOctet || fault == Fault::kGiopMessage;
}

// The pattern: colour ramps across and down, a band of the page number, and
// a frame, so that a turned or shifted page is plain to see.
void PixelAt(uint32_t x, uint32_t y, const PageGeometry& g, uint32_t page, uint8_t rgb[3]) {
  // At least 1, so that the divisions below hold for an empty page too.
  const uint32_t w = std::max<uint32_t>(g.width, 1), h = std::max<uint32_t>(g.height, 1);
  // The frame is a fiftieth of the side plus one pixel: at a width of 850 it covers columns 0 to
  // 17 and 832 to 849.
  const bool frame = x < w / 50 + 1 || y < h / 50 + 1 || x >= w - w / 50 - 1 || y >= h - h / 50 - 1;
  if (frame) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  rgb[0] = static_cast<uint8_t>(uint64_t{x} * 255 / w);
  rgb[1] = static_cast<uint8_t>(uint64_t{y} * 255 / h);
  // The page is split into eight bands by height. With 800 rows, page 3 marks rows 300 to 399, as
  // 300 * 8 / 800 and 399 * 8 / 800 both give 3.
  const bool band = (y * 8 / h) == (page % 8);
  // Blue in the band tells the page number: page 3 gives 255 - 87 = 168. Higher numbers wrap in
  // the cast to an octet, so page 9 gives 250. Elsewhere blue is a checkerboard of 32-pixel
  // squares with the values 96 and 160.
  rgb[2] = static_cast<uint8_t>(band ? 255 - page * 29 : 96 + (x / 32 + y / 32) % 2 * 64);
}

// The page's pixels as sent, where the device scanned it turned: sent pixel
// (x, y) is the page's pixel at (mirror ? w-1-x : x, flip ? h-1-y : y).
std::vector<uint8_t> RenderPage(const PageGeometry& g, uint32_t page, bool mirror, bool flip) {
  // Starts zeroed because the 1-bit case below only ever sets bits; black pixels and the padding
  // at a row's end stay 0.
  std::vector<uint8_t> out(static_cast<size_t>(g.bytes()), 0);
  for (uint32_t y = 0; y < g.height; ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * g.bytes_per_line;
    const uint32_t sy = flip ? g.height - 1 - y : y;
    for (uint32_t x = 0; x < g.width; ++x) {
      const uint32_t sx = mirror ? g.width - 1 - x : x;
      uint8_t rgb[3];
      PixelAt(sx, sy, g, page, rgb);
      // The weights add up to 256, so the shift by 8 brings white back to exactly 255.
      const uint8_t grey = static_cast<uint8_t>((rgb[0] * 77 + rgb[1] * 150 + rgb[2] * 29) >> 8);
      switch (g.bits) {
        case 1:
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second octet.
          if (grey >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));  // 1 is white
          break;
        case 8: row[x] = grey; break;
        case 24: std::copy(rgb, rgb + 3, row + size_t{x} * 3); break;
        case 48:
          // Both octets of a 16-bit sample get the same value, so 0xAB becomes 0xABAB and reads
          // alike in either byte order.
          for (int c = 0; c < 3; ++c) row[size_t{x} * 6 + 2 * c] = row[size_t{x} * 6 + 2 * c + 1] = rgb[c];
          break;
        default: break;
      }
    }
  }
  return out;
}

struct Turn {
  bool mirror = false;
  bool flip = false;
};

// What the host's mirror undoes for each orientation of the device.
Turn TurnOf(uint32_t orientation) {
  switch (orientation) {
    case kOrientationRot180: return {true, true};
    case kOrientationRowMirror: return {false, true};
    case kOrientationVertInvert: return {true, false};
    default: return {};
  }
}

// A JPEG ticket with another bit depth is sent as plain pixels, since EncodeJpegBand takes only
// 8-bit samples, grey or RGB.
bool IsJpeg(const JobBasics& t) { return t.compression == kCompressionJpeg && (t.bitDepth == 24 || t.bitDepth == 8); }

// EncodeJpegBand expects rows without padding. At 8 and 24 bits a line is exactly 1 or 3 octets a
// pixel, so the rendered rows fit as they are. A page without area is refused there and yields an
// empty stream.
std::vector<uint8_t> Encode(const PageGeometry& g, const std::vector<uint8_t>& pixels, int quality) {
  JpegBandOptions options;
  options.quality = quality;
  std::vector<uint8_t> out;
  EncodeJpegBand(pixels, g.width, g.height, g.bits == 8 ? JpegColor::kGrey : JpegColor::kRgb, options, out);
  return out;
}

// Where the entropy-coded data of a JFIF stream begins: past the SOS segment.
size_t ScanDataStart(const std::vector<uint8_t>& jpeg) {
  size_t at = 2;  // SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    const bool scan = jpeg[at + 1] == 0xDA;
    // A segment's length counts its own two octets but not the marker's two: a segment at 2 with
    // length 16 is followed by the next at 20.
    at += 2 + length;
    if (scan) return std::min(at, jpeg.size());
  }
  // Without a scan segment the start is the end of the stream, which leaves the faults nothing to
  // cut from.
  return jpeg.size();
}

// The JPEG faults: the stream cut by an end marker, or a restart marker
// where no restart interval allows one, a share of the way into the scan.
void SpoilJpeg(std::vector<uint8_t>& jpeg, PageScript::Fault fault) {
  using Fault = PageScript::Fault;
  const size_t start = ScanDataStart(jpeg);
  const size_t data_end = jpeg.size() >= start + 2 ? jpeg.size() - 2 : start;  // before the EOI
  // kEndAfterScanHeader leaves no scan data at all. The other faults strike two fifths of the way
  // in: 1000 octets of scan data are hit after 400.
  size_t at = fault == Fault::kEndAfterScanHeader ? start : start + (data_end - start) * 2 / 5;
  if (at > start && jpeg[at - 1] == 0xFF) --at;  // not inside a stuffed 0xFF 0x00
  const std::vector<uint8_t> marker = {0xFF, static_cast<uint8_t>(fault == Fault::kUndecodable ? 0xD3 : 0xD9)};
  if (fault == Fault::kUndecodable) {
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), marker.begin(), marker.end());
    return;
  }
  jpeg.resize(at);
  jpeg.insert(jpeg.end(), marker.begin(), marker.end());
}

bool SpoilsJpeg(PageScript::Fault fault) {
  using Fault = PageScript::Fault;
  return fault == Fault::kEarlyEndOfImage || fault == Fault::kEndAfterScanHeader || fault == Fault::kUndecodable;
}

// The page's payload cut into packet buffers.
std::vector<std::vector<uint8_t>> Payloads(const PageScript& script, const StartedPage& page, PageScript::Fault fault) {
  const PageGeometry g = GeometryOf(page.ticket);
  const Turn turn = TurnOf(script.orientation);
  std::vector<uint8_t> data = RenderPage(g, page.page, turn.mirror, turn.flip);
  // Uncompressed pages are cut only between rows, with band_rows of 0 taken as 1.
  size_t piece = static_cast<size_t>(std::max<uint32_t>(script.band_rows, 1)) * g.bytes_per_line;
  if (IsJpeg(page.ticket)) {
    data = Encode(g, data, script.jpeg_quality);
    if (SpoilsJpeg(fault)) SpoilJpeg(data, fault);
    // A JPEG stream is cut by octets alone, so a packet may end in the middle of a segment or row.
    // At least 1, or the loop below would not advance.
    piece = std::max<uint32_t>(script.jpeg_packet_octets, 1);
  }
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at < data.size(); at += piece) {
    const size_t n = std::min(piece, data.size() - at);
    out.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  // A page with no data still gets one empty buffer, because the last packet is what carries the
  // end-of-page and end-of-job flags.
  if (out.empty()) out.emplace_back();
  return out;
}

ScanPacket Cancelled(uint32_t orientation) {
  ScanPacket p;
  p.imageOrientation = orientation;
  p.jobCancelled = 1;
  p.endOfJob = 1;
  return p;
}

// Collects a page's packets in one buffer and notes the offsets at which sending is to pause. It
// keeps a reference to the script, which must outlive it, and finish comes last because it takes
// the octets away.
class PageWriter {
 public:
  explicit PageWriter(const PageScript& script) : script_(script), page_(script.order, 0) {}
  void put(const ScanPacket& packet) {
    ByteOrder order = script_.order;
    // Counting from zero, packets 1, 3, 5 and so on are written in the opposite order. The order
    // octet in each packet tells the reader which one applies.
    if (script_.alternate_order && count_ % 2 == 1)
      order = order == ByteOrder::kLittle ? ByteOrder::kBig : ByteOrder::kLittle;
    page_.set_order(order);
    if (count_ > 0) starts_.push_back(page_.size());
    PutScanPacket(page_, packet);
    ++count_;
  }
  // A packet whose buffer count is replaced by `count`.
  void put_lying(ScanPacket packet, uint32_t count) {
    const size_t at = page_.size();
    put(packet);
    page_.patch_ulong(at + 8, count);  // marker, order octet, three pads
  }
  // The first half of a packet.
  void put_cut(const ScanPacket& packet) {
    const size_t at = page_.size();
    put(packet);
    std::vector<uint8_t> all = page_.take();
    // Only the last packet is halved: after 100 octets of earlier packets, one of 60 leaves 100 +
    // 30 = 130. The buffer has been taken by now, so nothing may be put after a cut; finish uses
    // cut_ instead.
    all.resize(at + (all.size() - at) / 2);
    cut_ = std::move(all);
  }
  // A pause of `ms` before the octets that follow.
  void pause_here(uint32_t ms) {
    pauses_at_.push_back(page_.size());
    pause_ms_ = ms;
  }
  // A packet sent in `pieces` pieces, `ms` apart.
  void put_trickled(const ScanPacket& packet, uint32_t pieces, uint32_t ms) {
    const size_t at = page_.size();
    put(packet);
    const size_t length = page_.size() - at;
    // A packet of 100 octets in 4 pieces pauses at 25, 50 and 75 from its start. With 0 or 1
    // pieces it goes out whole.
    for (uint32_t k = 1; k < pieces; ++k) pauses_at_.push_back(at + length * k / pieces);
    pause_ms_ = ms;
  }
  // Octets that are no packet's.
  void put_stray(std::span<const uint8_t> octets) { page_.put_raw(octets); }
  // The octets into `push`, with the script's pause before every packet after the first.
  void finish(PagePush& push) {
    push.octets = cut_.empty() ? page_.take() : std::move(cut_);
    if (pause_ms_ != 0) {
      push.pause_ms = pause_ms_;
      push.pauses_at = pauses_at_;
    }
    if (script_.packet_pause_ms == 0) return;
    // There is one length for all pauses of a push, so the script's packet pause replaces one set
    // by a fault, while the offsets of both are kept.
    push.pause_ms = script_.packet_pause_ms;
    for (const size_t at : starts_)
      if (at < push.octets.size()) push.pauses_at.push_back(at);
  }

 private:
  const PageScript& script_;
  CdrWriter page_;
  std::vector<uint8_t> cut_;
  size_t count_ = 0;
  std::vector<size_t> starts_;  // where each packet after the first begins
  std::vector<size_t> pauses_at_;
  uint32_t pause_ms_ = 0;
};

}  // namespace

// Gives the default geometry when the units are unknown or an extent or resolution is not
// positive, which also keeps the casts to unsigned from wrapping.
PageGeometry GeometryOf(const JobBasics& t) {
  PageGeometry g;
  const uint32_t units = UnitsPerInch(t.coordinates);
  if (units == 0 || t.xExtent <= 0 || t.yExtent <= 0 || t.xResolution <= 0 || t.yResolution <= 0) return g;
  // At 1000 units an inch, an extent of 8500 at 300 dots an inch is 8500 * 300 / 1000 = 2550
  // pixels. The product is formed in 64 bits and the fraction dropped.
  g.width = static_cast<uint32_t>(static_cast<uint64_t>(t.xExtent) * t.xResolution / units);
  g.height = static_cast<uint32_t>(static_cast<uint64_t>(t.yExtent) * t.yResolution / units);
  g.bits = t.bitDepth;
  // Rows are rounded up to whole octets: 2550 pixels of 1 bit take 319.
  g.bytes_per_line = static_cast<uint32_t>((uint64_t{g.width} * t.bitDepth + 7) / 8);
  return g;
}

std::vector<uint8_t> PagePixels(const JobBasics& ticket, uint32_t page) {
  return RenderPage(GeometryOf(ticket), page, false, false);
}

std::vector<uint8_t> PageJpeg(const JobBasics& ticket, uint32_t page, int quality) {
  const PageGeometry g = GeometryOf(ticket);
  return Encode(g, RenderPage(g, page, false, false), quality);
}

PagePush MakePagePush(const PageScript& script, const StartedPage& page) {
  PageWriter writer(script);
  PagePush push;
  // A cancelled page is one packet without pixels. ends_job stays unset here, unlike for the
  // cancellations that the script's faults start below.
  if (page.cancelled) {
    writer.put(Cancelled(script.orientation));
    writer.finish(push);
    return push;
  }
  using Fault = PageScript::Fault;
  const Fault fault = page.page == script.fault_page ? script.fault : Fault::kNone;
  if (fault == Fault::kCancelledFirstPacket) {
    writer.put(Cancelled(script.orientation));
    writer.finish(push);
    push.ends_job = true;
    return push;
  }
  const PageGeometry g = GeometryOf(page.ticket);
  const std::vector<std::vector<uint8_t>> payloads = Payloads(script, page, fault);
  for (size_t i = 0; i < payloads.size(); ++i) {
    ScanPacket p;
    p.buffer = payloads[i];
    p.imageOrientation = script.orientation;
    p.stitchOrientation = kOrientationNormal;
    // Noted before the packet is put, because a pause belongs to the buffer's size at that moment.
    if (i == script.fault_after_packets && fault == Fault::kPause) writer.pause_here(script.pause_ms);
    // fault_after_packets counts the packets that go out untouched: with 2 the third is hit. If
    // the page has no packet of that index, such a fault does not occur.
    if (i == script.fault_after_packets && PutsOutOfStep(fault)) {
      if (fault == Fault::kStrayOctet) writer.put_stray(std::span(kStray, 1));
      if (fault == Fault::kGiopMessage) writer.put_stray(giop::BareMessage(script.order, giop::MsgType::kMessageError));
      if (fault == Fault::kLengthOff) {
        // The count claims three octets more than the buffer has, so a reader takes the first
        // three octets behind it for pixels. The continue also skips the end flags below if this
        // is the last packet.
        writer.put_lying(p, static_cast<uint32_t>(p.buffer.size()) + 3);
        continue;
      }
    } else if (i == script.fault_after_packets && StopsPage(fault)) {
      switch (fault) {
        case Fault::kCutPacket:
          writer.put_cut(p);
          push.then = PagePush::Then::kClose;
          break;
        case Fault::kCloseMidPage: push.then = PagePush::Then::kClose; break;
        case Fault::kOversizeLength:
          writer.put_lying(p, kOversizeCount);
          push.then = PagePush::Then::kFallSilent;
          break;
        case Fault::kSilent: push.then = PagePush::Then::kFallSilent; break;
        case Fault::kDeviceCancel:
          writer.put(Cancelled(script.orientation));
          push.ends_job = true;
          break;
        default: break;
      }
      // The page ends here without the end-of-page packet that the code below would have sent.
      writer.finish(push);
      return push;
    }
    if (i + 1 == payloads.size()) {
      // With kEndOfJobApart the flag is held back from the last data packet and follows in a
      // packet of its own after the loop.
      const bool job_ends = page.last && fault != Fault::kEndOfJobApart;
      // The end of page is left out only where the end of job stands in the same packet.
      p.endOfPage = !(job_ends && script.end_of_job_without_end_of_page);
      p.endOfJob = job_ends;
      // Added in signed 64 bits and clamped, so 10 lines with a delta of -20 announce 0 and not a
      // huge number.
      p.totalLines = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{g.height} + script.total_lines_delta, 0, UINT32_MAX));
    }
    if (i == script.fault_after_packets && fault == Fault::kTrickle)
      writer.put_trickled(p, script.trickle_pieces, script.pause_ms);
    else
      writer.put(p);
    // Needs a second payload, so that the empty packet always lies within the page and never after
    // its last packet.
    if (i == 0 && script.empty_packet_mid_page && payloads.size() > 1) {
      ScanPacket empty;
      empty.imageOrientation = script.orientation;
      writer.put(empty);
    }
  }
  if (fault == Fault::kStrayAfterPage) writer.put_stray(kStray);
  if (fault == Fault::kEndOfJobApart && page.last) {
    ScanPacket end;
    end.imageOrientation = script.orientation;
    end.endOfJob = 1;
    writer.pause_here(script.pause_ms);
    writer.put(end);
  }
  writer.finish(push);
  return push;
}

PageData MakePageData(PageScript script) {
  // The script is captured by value, so the function can be kept after the caller's copy is gone,
  // and the writer's reference points at the captured one.
  return [script](const StartedPage& page) { return MakePagePush(script, page); };
}

}  // namespace sim
