// The JPEG transform through ipConvert: piece sizes, the compact header,
// markers after the scan, refused streams and the debugger lines.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "jpeg/tables.h"
#include "platform/debug_output.h"
#include "support/jpeg_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using jpegtest::EncodeOptions;
using jpegtest::RunJpegPipeline;

// Tests compare the whole result with this, so a further flag would fail them too.
constexpr WORD kRefused = IP_FATAL_ERROR | IP_INPUT_ERROR;

// A libjpeg file as its segments up to the scan, and the entropy-coded data
// behind them (EOI included).
struct Parts {
  struct Segment {
    // The second octet of the marker; the leading 0xFF is put back by Join.
    int marker;
    Bytes body;  // without the length field
  };
  std::vector<Segment> segments;
  Bytes entropy;

  // Expects what libjpeg writes: SOI, then segments back to back, each with a length. On a file
  // that ends too early, at() throws instead of reading past the end.
  explicit Parts(const Bytes& jpeg) {
    size_t i = 2;
    for (;;) {
      const int marker = jpeg.at(i + 1);
      // The length counts its own two octets, so the body runs from i + 4 to i + 2 + length.
      const size_t length = (size_t(jpeg.at(i + 2)) << 8) | jpeg.at(i + 3);
      segments.push_back({marker, Bytes(jpeg.begin() + long(i + 4), jpeg.begin() + long(i + 2 + length))});
      i += 2 + length;
      // The data behind the scan header has no length field, so the walk ends here and the rest,
      // restart markers and EOI included, goes to entropy.
      if (marker == 0xDA) break;
    }
    entropy.assign(jpeg.begin() + long(i), jpeg.end());
  }
  // Lengths are computed from the bodies as they are now, so an edit that grows or shrinks a body
  // still gives a well-framed segment. A test that wants a wrong length in the file has to insert
  // octets itself.
  Bytes Join() const {
    Bytes out = {0xFF, 0xD8};
    for (const Segment& s : segments) {
      const size_t length = s.body.size() + 2;
      out.insert(out.end(), {0xFF, uint8_t(s.marker), uint8_t(length >> 8), uint8_t(length)});
      out.insert(out.end(), s.body.begin(), s.body.end());
    }
    out.insert(out.end(), entropy.begin(), entropy.end());
    return out;
  }
  // Finds the nth segment with this marker, counting from 0; nth goes down on matches alone. The
  // reference is good until a segment is inserted or removed.
  Bytes& Body(int marker, int nth = 0) {
    for (Segment& s : segments)
      if (s.marker == marker && nth-- == 0) return s.body;
    throw std::runtime_error("no such segment");
  }
  // Goes before the first segment with this marker; if there is none, the parts stay as they were.
  // Returning at once matters, as the match has moved one place on and would be met again.
  void InsertBefore(int marker, Segment segment) {
    for (size_t i = 0; i < segments.size(); ++i)
      if (segments[i].marker == marker) {
        segments.insert(segments.begin() + long(i), std::move(segment));
        return;
      }
  }
};

// By default quality 75 with luminance at twice the chrominance resolution both ways. An MCU is
// then 16 x 16, so 40 x 24 leaves partly filled MCUs at the right and bottom.
Bytes ColourJpeg(EncodeOptions options = {75, 2, 2}, int w = 40, int h = 24) {
  return jpegtest::EncodeJpeg(jpegtest::MakeTestImage(w, h, 3), options);
}
// 40 x 24 is exactly 5 x 3 blocks, so the default picture has 15 of them.
Bytes GreyJpeg(EncodeOptions options = {75}, int w = 40, int h = 24) {
  return jpegtest::EncodeJpeg(jpegtest::MakeTestImage(w, h, 1), options);
}

// Works on a copy taken apart, so the given file is unchanged and one encoded file can serve
// several edits.
Bytes Edited(const Bytes& jpeg, const std::function<void(Parts&)>& edit) {
  Parts parts(jpeg);
  edit(parts);
  return parts.Join();
}

// Captures the debugger output while alive.
struct DebugCapture {
  std::string text;
  // The hook keeps a pointer to this object, so the object must stay where it was constructed.
  DebugCapture() {
    platform::SetDebugOutputHook([this](std::string_view s) { text += s; });
  }
  // Runs before text is destroyed, so no output can reach a dead string. It leaves no hook at all,
  // not an earlier one, so captures do not nest.
  ~DebugCapture() { platform::SetDebugOutputHook({}); }
};

TEST(JpegDecode, PieceSizesNeverChangeTheOutput) {
  // 203 x 77 is no multiple of the 16 x 16 MCU, so the right and bottom edges are cut as well.
  const Bytes jpeg = ColourJpeg({80, 2, 2, false, 3}, 203, 77);
  const size_t row = 203 * 3;
  const Bytes reference = RunJpegPipeline(jpeg, jpeg.size(), 0).output;
  ASSERT_EQ(reference.size(), row * 77);
  for (size_t in_piece : {size_t(1), size_t(13), size_t(4096), jpeg.size()}) {
    // With row - 1 a row does not fit into one piece and has to be carried over; 1 << 20 exceeds
    // the whole output of 46893 octets.
    for (size_t out_piece : {size_t(1), row - 1, size_t(1) << 20}) {
      SCOPED_TRACE("in " + std::to_string(in_piece) + " out " + std::to_string(out_piece));
      const jpegtest::PipelineRun run = RunJpegPipeline(jpeg, in_piece, out_piece);
      EXPECT_TRUE(run.done) << std::hex << run.last_result;
      EXPECT_EQ(run.output, reference);
    }
  }
}

// Blocks of one colour have just a DC term, so neither the rounding of the inverse transform nor
// the way chrominance is enlarged can make a difference. That is why the results must be equal,
// not merely close.
TEST(JpegDecode, FlatContentIsIdenticalToLibjpeg) {
  struct Flat {
    const char* name;
    int components;
    EncodeOptions options;
    uint8_t r, g, b;
  };
  const Flat cases[] = {
      {"444 grey-blue q75", 3, {75, 1, 1}, 90, 120, 200},
      {"420 red q90", 3, {90, 2, 2}, 230, 20, 40},
      {"422 white q50", 3, {50, 2, 1}, 255, 255, 255},
      {"grey dark q100", 1, {100}, 7, 0, 0},
      {"grey q25", 1, {25}, 131, 0, 0},
  };
  for (const Flat& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg =
        jpegtest::EncodeJpeg(jpegtest::MakeFlatImage(37, 29, c.components, c.r, c.g, c.b), c.options);
    const jpegtest::PipelineRun run = RunJpegPipeline(jpeg, 100, 0);
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.output, jpegtest::DecodeWithLibjpeg(jpeg));
  }
}

// SOI, the 20-byte APP1 and the entropy-coded data of a libjpeg file.
Bytes CompactJpeg(const Bytes& full, int width, int height, int components, int h, int v, int factor, int xdpi,
                  int ydpi) {
  // The 18 counts the length field and 16 octets of body. Counted from the start of the file, the
  // body begins at 6: height 6, width 8, resolutions 10 and 12, factor 14, component count 15,
  // horizontal factors 16, vertical factors 18, DC factor 20. Tests that edit the compact header
  // rely on these offsets.
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 18};
  // One hexadecimal digit per component from the top: h = 2 gives 0x2110 for three components and
  // 0x2000 for one.
  const int hs = (h << 12) | 0x0110 * (components > 1), vs = (v << 12) | 0x0110 * (components > 1);
  // Both octets go high one first, and the height precedes the width.
  for (int field : {height, width, xdpi, ydpi}) out.insert(out.end(), {uint8_t(field >> 8), uint8_t(field)});
  out.insert(out.end(), {uint8_t(factor), uint8_t(components), uint8_t(hs >> 8), uint8_t(hs), uint8_t(vs >> 8),
                         uint8_t(vs), 0, 0});
  const Bytes entropy = jpegtest::EntropyData(full);
  out.insert(out.end(), entropy.begin(), entropy.end());
  return out;
}

TEST(JpegDecode, CompactHeaderDecodesLikeTheFullFile) {
  struct Compact {
    const char* name;
    int components, h, v, quality, factor;
    int xdpi, ydpi;  // the header's resolutions stand, whatever they are
  };
  // libjpeg scales the tables by 200 - 2q (q >= 50) or 5000 / q percent; the
  // compact factor is half of that.
  const Compact cases[] = {
      {"420 q75", 3, 2, 2, 75, 25, 600, 300},   {"444 q50", 3, 1, 1, 50, 50, 300, 600},
      {"422 q90", 3, 2, 1, 90, 10, 1200, 1200}, {"grey q25", 1, 1, 1, 25, 100, 0, 0},
      {"420 q100", 3, 2, 2, 100, 0, 600, 600},
  };
  for (const Compact& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 61, h = 35;
    const Bytes full = jpegtest::EncodeJpeg(jpegtest::MakeTestImage(w, h, c.components), {c.quality, c.h, c.v});
    const Bytes compact = CompactJpeg(full, w, h, c.components, c.h, c.v, c.factor, c.xdpi, c.ydpi);
    const jpegtest::PipelineRun a = RunJpegPipeline(full, 4096, 0);
    // Pieces of 7 octets split the header of 22 octets, so it has to be collected over several
    // calls.
    const jpegtest::PipelineRun b = RunJpegPipeline(compact, 7, 0);
    ASSERT_TRUE(a.done);
    ASSERT_TRUE(b.done) << std::hex << b.last_result;
    EXPECT_EQ(a.output, b.output);
    // Resolutions in the traits carry 16 fraction bits. The grey case checks that a 0 in the
    // header is passed on too.
    EXPECT_EQ(b.out_traits.lXResolution, c.xdpi << 16);
    EXPECT_EQ(b.out_traits.lYResolution, c.ydpi << 16);
    EXPECT_EQ(b.out_traits.lNumRows, h);
  }
}

// The compact header's DC factor scales the first entry of each quantisation
// table alone: it decodes like a full file whose DQT says the same.
TEST(JpegDecode, CompactHeaderDcFactorScalesTheDcTermsAlone) {
  const struct {
    const char* name;
    int components, h, v;
    uint8_t luma_dc, chroma_dc;  // (100 x 16 + 25) / 50 and (100 x 17 + 25) / 50
  } cases[] = {
      {"grey", 1, 1, 1, 32, 0},
      {"420", 3, 2, 2, 32, 34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 61, h = 35;
    const Bytes full = jpegtest::EncodeJpeg(jpegtest::MakeTestImage(w, h, c.components), {75, c.h, c.v});
    Bytes compact = CompactJpeg(full, w, h, c.components, c.h, c.v, 25, 300, 300);
    // The AC terms keep factor 25. The luminance DC entry becomes 32 instead of the (25 x 16 + 25)
    // / 50 = 8 that factor 25 would give.
    compact[20] = 100;  // the DC factor
    const Bytes same_tables = Edited(full, [&](Parts& parts) {
      // Octet 0 of the segment names the precision and destination; octet 1 is the first entry,
      // the DC term. The second table is found as a second segment, so the encoder must write one
      // segment per table.
      parts.Body(0xDB, 0)[1] = c.luma_dc;
      if (c.components > 1) parts.Body(0xDB, 1)[1] = c.chroma_dc;
    });
    const jpegtest::PipelineRun expected = RunJpegPipeline(same_tables, 4096, 0);
    const jpegtest::PipelineRun got = RunJpegPipeline(compact, 7, 0);
    ASSERT_TRUE(expected.done);
    ASSERT_TRUE(got.done) << std::hex << got.last_result;
    EXPECT_EQ(got.output, expected.output);
    // Guards the test itself: if both decoded like the unedited file, the equality above would say
    // nothing about the factor.
    EXPECT_NE(got.output, RunJpegPipeline(full, 4096, 0).output) << "the DC factor changed nothing";
  }
}

// With strict blocks the compact header's luminance AC codes are the strict
// ones: data coded with them decodes like the full file that carries them,
// and only in that mode. Ramps across each block give long-coded runs and
// leave the last coefficient 0, so every block ends with its end code.
TEST(JpegDecode, CompactHeaderStrictBlocksHaveTheirOwnLuminanceAcCodes) {
  jpegtest::Image ramps{64, 32, 1, {}};
  for (int y = 0; y < ramps.height; ++y)
    for (int x = 0; x < ramps.width; ++x) {
      // Blocks alternate like a chessboard between ramps across and ramps down, and the slope
      // grows by 4 per block column, so different coefficients are in use.
      const int across = (x / 8 + y / 8) % 2 == 0 ? x % 8 : y % 8;
      ramps.samples.push_back(uint8_t(across * (20 + 4 * (x / 8))));
    }
  EncodeOptions options{50};
  options.strict_luma_ac = true;
  const Bytes full = jpegtest::EncodeJpeg(ramps, options);
  ASSERT_FALSE(full.empty());
  const Bytes compact = CompactJpeg(full, ramps.width, ramps.height, 1, 1, 1, 50, 300, 300);
  // The last argument turns strict blocks on. The full file needs it as well, since it serves as
  // the reference.
  const jpegtest::PipelineRun expected = RunJpegPipeline(full, 4096, 0, 0, 1);
  const jpegtest::PipelineRun strict = RunJpegPipeline(compact, 7, 0, 0, 1);
  const jpegtest::PipelineRun loose = RunJpegPipeline(compact, 7, 0, 0, 0);
  ASSERT_TRUE(expected.done) << std::hex << expected.last_result;
  ASSERT_TRUE(strict.done) << std::hex << strict.last_result;
  EXPECT_EQ(strict.output, expected.output);
  // Without strict blocks the data may be refused or may decode to something else; both are
  // accepted, but not the same picture.
  EXPECT_FALSE(loose.done && loose.output == expected.output) << "the standard codes read the strict ones alike";
}

TEST(JpegDecode, LineCountFromDnlAfterTheScan) {
  const Bytes jpeg = ColourJpeg({75, 2, 1}, 50, 21);
  Parts parts(jpeg);
  Bytes& sof = parts.Body(0xC0);
  // Octet 0 is the sample precision, 1 and 2 the line count; 3 and 4, the width, stay.
  sof[1] = sof[2] = 0;  // the frame leaves the line count open
  // Copied before the DNL goes in, to serve as the file that never tells its height.
  Parts unknown = parts;
  // The last two octets are the EOI, so the segment lands between the data and the end marker. Its
  // length is 4 and its line count 21.
  parts.entropy.insert(parts.entropy.end() - 2, {0xFF, 0xDC, 0x00, 0x04, 0x00, 21});
  const jpegtest::PipelineRun run = RunJpegPipeline(parts.Join(), 5, 0);
  ASSERT_TRUE(run.done) << std::hex << run.last_result;
  EXPECT_EQ(run.output, RunJpegPipeline(jpeg, 4096, 0).output);
  EXPECT_EQ(run.out_traits.lNumRows, 21);
  // Without a DNL every decoded band is delivered.
  const jpegtest::PipelineRun open = RunJpegPipeline(unknown.Join(), 4096, 0);
  ASSERT_TRUE(open.done);
  // Bands are 8 rows high with v = 1, so 21 rows take 3 bands and come out as 24.
  EXPECT_EQ(open.out_traits.lNumRows, 24);
}

// JFIF body: "JFIF\0", version, unit, X and Y density, thumbnail size.
void SetDensity(Bytes& jfif, uint8_t unit, int density) {
  jfif[7] = unit;
  jfif[8] = jfif[10] = uint8_t(density >> 8);
  jfif[9] = jfif[11] = uint8_t(density);
}

TEST(JpegDecode, ASingleComponentHasOneBlockPerMcuWhateverItsFactors) {
  const Bytes jpeg = GreyJpeg({75}, 45, 30);
  const Bytes expected = RunJpegPipeline(jpeg, 4096, 0).output;
  for (uint8_t factors : {0x22, 0x41, 0x14}) {
    SCOPED_TRACE(int(factors));
    // Octet 7 of the frame holds the factors of the first component, horizontal in the high half.
    // Taken at their word, 0x22 would group four blocks per MCU and put them in the wrong places.
    const jpegtest::PipelineRun run =
        RunJpegPipeline(Edited(jpeg, [&](Parts& p) { p.Body(0xC0)[7] = factors; }), 4096, 0);
    ASSERT_TRUE(run.done);
    EXPECT_EQ(run.output, expected);
  }
}

TEST(JpegDecode, ResolutionsFromTheHeader) {
  struct Resolution {
    const char* name;
    std::function<void(Parts&)> edit;
    int32_t dpi;
  };
  // The default expected here is 150. A density per centimetre is not converted, and a G3FAX
  // resolution of 250 is ignored rather than refused.
  const std::vector<Resolution> cases = {
      {"JFIF dots per inch", [](Parts& p) { SetDensity(p.Body(0xE0), 1, 300); }, 300},
      {"JFIF dots per cm keeps the default", [](Parts& p) { SetDensity(p.Body(0xE0), 2, 300); }, 150},
      {"G3FAX 200", [](Parts& p) { p.InsertBefore(0xDB, {0xE1, {'G', '3', 'F', 'A', 'X', 0, 7, 0xCA, 0, 200}}); },
       200},
      {"G3FAX 250 keeps the default",
       [](Parts& p) { p.InsertBefore(0xDB, {0xE1, {'G', '3', 'F', 'A', 'X', 0, 7, 0xCA, 0, 250}}); }, 150},
      {"other APP1 skipped", [](Parts& p) { p.InsertBefore(0xDB, {0xE1, Bytes(40, 'x')}); }, 150},
  };
  for (const Resolution& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts(GreyJpeg());
    c.edit(parts);
    const Bytes jpeg = parts.Join();
    // Goes through the calls one by one instead of the shared helper, because it needs the traits
    // and not the pixels.
    IpXformRecord record{};
    record.iBuiltin = IP_BUILTIN_JPEG_DECODE;
    IP_HANDLE h = nullptr;
    ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
    IpTraits defaults{40, 8, 1, 150, 150, 24, -1, -1};
    ASSERT_EQ(ipSetInputTraits(h, &defaults), IP_DONE);
    DWORD used = 0, next = 0;
    // A page shorter than the header size: its traits are known at its end.
    EXPECT_EQ(ipConvert(h, DWORD(jpeg.size()), jpeg.data(), &used, &next, 0, nullptr, nullptr, nullptr), 0);
    // No input means the end of the input. The traits are read after this call has returned
    // IP_DONE.
    EXPECT_EQ(ipConvert(h, 0, nullptr, &used, &next, 0, nullptr, nullptr, nullptr), IP_DONE);
    IpTraits out{};
    ASSERT_EQ(ipGetTraits(h, nullptr, &out), IP_DONE);
    EXPECT_EQ(out.lXResolution, c.dpi << 16);
    EXPECT_EQ(out.lYResolution, c.dpi << 16);
    ipClose(h);
  }
}

struct Refusal {
  const char* name;
  // A function and not finished octets, so a file is encoded when its case runs.
  std::function<Bytes()> make;
};


// Starts from a valid compact grey file of 40 x 24 and passes the whole file, so edits count
// offsets from SOI: 15 is the component count, 16 and 18 the sampling factors, 8 and 9 the width.
Bytes CompactWith(std::function<void(Bytes&)> edit) {
  Bytes c = CompactJpeg(GreyJpeg(), 40, 24, 1, 1, 1, 25, 300, 300);
  edit(c);
  return c;
}

const std::vector<Refusal>& Refusals() {
  static const std::vector<Refusal> cases = {
      {"not starting with SOI", [] { Bytes b = GreyJpeg(); b[1] = 0xD9; return b; }},
      {"empty", [] { return Bytes{}; }},
      {"progressive", [] { return ColourJpeg({75, 2, 2, false, 0, 0, true}); }},
      {"arithmetic coding", [] { return ColourJpeg({75, 2, 2, false, 0, 0, false, true}); }},
      {"one scan per component", [] { return ColourJpeg({75, 1, 1, false, 0, 0, false, false, true}); }},
      {"12-bit samples", [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xC0)[0] = 12; }); }},
      {"sampling factor 0", [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xC0)[7] = 0x10; }); }},
      {"sampling factor 5", [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xC0)[7] = 0x51; }); }},
      {"grey sampling factor 0", [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xC0)[7] = 0x01; }); }},
      {"more than 10 blocks per MCU",
       [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xC0)[7] = 0x44; }); }},
      {"quantisation selector 4", [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xC0)[8] = 4; }); }},
      {"quantisation table undefined",
       [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xC0)[8] = 2; }); }},
      {"DC selector 4", [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xDA)[2] = 0x40; }); }},
      {"AC selector 4", [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xDA)[2] = 0x04; }); }},
      {"Huffman table undefined", [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xDA)[2] = 0x22; }); }},
      {"width 0", [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xC0)[3] = p.Body(0xC0)[4] = 0; }); }},
      {"0 components",
       [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xC0).resize(6), p.Body(0xC0)[5] = 0; }); }},
      {"5 components",
       [] {
         return Edited(ColourJpeg(), [](Parts& p) {
           Bytes& sof = p.Body(0xC0);
           // Two more entries of three octets go in along with the count, so the segment length
           // agrees with it and the number of components is the sole reason to refuse.
           sof[5] = 5;
           sof.insert(sof.end(), {4, 0x11, 0, 5, 0x11, 0});
         });
       }},
      {"frame length wrong",
       [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xC0).push_back(0); }); }},
      {"scan length wrong", [] { return Edited(ColourJpeg(), [](Parts& p) { p.Body(0xDA).push_back(0); }); }},
      {"scan of fewer components",
       [] {
         return Edited(ColourJpeg(), [](Parts& p) {
           Bytes& sos = p.Body(0xDA);
           sos[0] = 2;
           // The scan body is a count, then pairs of component and table selectors. Octets 5 and 6
           // are the third pair; removing them keeps the length right for two components.
           sos.erase(sos.begin() + 5, sos.begin() + 7);
         });
       }},
      {"Huffman counts over 256",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           // 255 codes of 8 bits and 2 of 9 bits fill the code space exactly, so the table is not
           // over-full. Its 257 symbols are the fault, and they are really present in the segment.
           Bytes dht = {0x10, 0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0, 0, 0, 0, 0};
           dht.resize(dht.size() + 257, 1);
           p.InsertBefore(0xDA, {0xC4, dht});
         });
       }},
      {"Huffman code over-full",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           // Three codes of one bit, where just two can exist.
           p.InsertBefore(0xDA, {0xC4, {0x00, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}});
         });
       }},
      {"Huffman table overrunning its segment",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           // Three codes of two bits are possible, but two symbols follow, so the table would read
           // past its segment.
           p.InsertBefore(0xDA, {0xC4, {0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}});
         });
       }},
      {"Huffman class 2", [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xC4)[0] = 0x20; }); }},
      {"Huffman destination 4", [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xC4)[0] = 0x04; }); }},
      {"DC symbol above 15",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           Bytes& dht = p.Body(0xC4);  // the DC table comes first
           // The symbols follow one octet of class and destination and 16 counts, so 17 is the
           // first of them.
           dht[17] = 16;
         });
       }},
      {"16-bit quantisation table", [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xDB)[0] = 0x10; }); }},
      {"quantisation destination 4", [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xDB)[0] = 0x04; }); }},
      {"quantisation segment with bytes left over",
       [] { return Edited(GreyJpeg(), [](Parts& p) { p.Body(0xDB).push_back(1); }); }},
      {"segment length below 2",
       [] {
         Bytes b = GreyJpeg();
         // Placed right behind SOI. A length of 1 cannot even cover its own two octets.
         b.insert(b.begin() + 2, {0xFF, 0xE2, 0x00, 0x01});
         return b;
       }},
      {"restart interval length 3",
       [] { return Edited(GreyJpeg(), [](Parts& p) { p.InsertBefore(0xDA, {0xDD, {0, 1, 0}}); }); }},
      {"DNL of 0 lines", [] { return Edited(GreyJpeg(), [](Parts& p) { p.InsertBefore(0xDA, {0xDC, {0, 0}}); }); }},
      {"arithmetic conditioning segment",
       [] { return Edited(GreyJpeg(), [](Parts& p) { p.InsertBefore(0xDA, {0xCC, {0, 1}}); }); }},
      {"G3FAX with a wrong identifier",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           // Differs from the accepted G3FAX segment in one octet, 0xCB for 0xCA.
           p.InsertBefore(0xDA, {0xE1, {'G', '3', 'F', 'A', 'X', 0, 7, 0xCB, 0, 200}});
         });
       }},
      {"skipped segment over 15000 bytes",
       [] { return Edited(GreyJpeg(), [](Parts& p) { p.InsertBefore(0xDA, {0xE2, Bytes(15001, 0)}); }); }},
      {"reserved marker", [] { return Edited(GreyJpeg(), [](Parts& p) { p.InsertBefore(0xDA, {0x02, {}}); }); }},
      {"EOI before the scan",
       [] {
         Bytes b = GreyJpeg();
         b.insert(b.begin() + 2, {0xFF, 0xD9});
         return b;
       }},
      {"no frame before the scan",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           // Leaves the loop right after erasing, as the iterator is no longer valid then.
           for (auto it = p.segments.begin(); it != p.segments.end(); ++it)
             if (it->marker == 0xC0) {
               p.segments.erase(it);
               break;
             }
         });
       }},
      {"header cut short",
       [] {
         Bytes b = GreyJpeg();
         // 100 octets end before the scan header: the quantisation table segment alone takes 69.
         b.resize(100);
         return b;
       }},
      {"compact with 0 components", [] { return CompactWith([](Bytes& c) { c[15] = 0; }); }},
      {"compact with 4 components", [] { return CompactWith([](Bytes& c) { c[15] = 4; }); }},
      {"compact with sampling factor 0", [] { return CompactWith([](Bytes& c) { c[16] = 0x01; }); }},
      {"compact with sampling factor 5", [] { return CompactWith([](Bytes& c) { c[18] = 0x51; }); }},
      {"compact with width 0", [] { return CompactWith([](Bytes& c) { c[8] = c[9] = 0; }); }},
  };
  return cases;
}

TEST(JpegDecode, RefusesWhatItCannotDecode) {
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = c.make();
    // Single octets and one large piece must be refused with the same result, so the outcome
    // cannot depend on where the input is split.
    for (size_t piece : {size_t(1), size_t(1) << 20}) {
      const jpegtest::PipelineRun run = RunJpegPipeline(jpeg, piece, 0);
      EXPECT_EQ(run.last_result, kRefused) << std::hex << run.last_result;
    }
  }
}

TEST(JpegDecode, PageCutOrEndedBeforeItsLastRowIsAnInputError) {
  const Bytes jpeg = ColourJpeg({75, 2, 2, false, 1}, 120, 64);
  // What precedes the entropy-coded data, scan header included.
  const size_t header = jpeg.size() - jpegtest::EntropyData(jpeg).size();
  // The last three cuts lose the final data octet with the EOI, the whole EOI, and half of it. A
  // page that has its data but no complete end marker therefore counts as cut too.
  for (size_t keep : {header, header + 1, (header + jpeg.size()) / 2, jpeg.size() - 3, jpeg.size() - 2,
                      jpeg.size() - 1}) {
    SCOPED_TRACE(keep);
    const Bytes cut(jpeg.begin(), jpeg.begin() + long(keep));
    for (size_t piece : {size_t(1), size_t(4096)}) {
      const jpegtest::PipelineRun run = RunJpegPipeline(cut, piece, 0);
      EXPECT_FALSE(run.done);
      EXPECT_TRUE(run.last_result & IP_INPUT_ERROR) << std::hex << run.last_result;
    }
  }
  // An end marker before the frame's last row cuts the page just the same;
  // the rows before it are delivered, and right after the scan header there
  // are none.
  const Bytes whole = RunJpegPipeline(jpeg, 4096, 0).output;
  for (size_t keep : {header, (header + jpeg.size()) / 2, (header + 3 * jpeg.size()) / 4}) {
    SCOPED_TRACE(keep);
    Bytes ended(jpeg.begin(), jpeg.begin() + long(keep));
    if (ended.back() == 0xFF) ended.pop_back();  // not a marker's first octet
    ended.insert(ended.end(), {0xFF, 0xD9});
    for (size_t piece : {size_t(1), size_t(4096)}) {
      const jpegtest::PipelineRun run = RunJpegPipeline(ended, piece, 0);
      EXPECT_FALSE(run.done);
      EXPECT_TRUE(run.last_result & IP_INPUT_ERROR) << std::hex << run.last_result;
      // Must stop the test on failure: the comparison below reads as many octets from whole as the
      // run delivered.
      ASSERT_LT(run.output.size(), whole.size());
      EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), whole.begin()));
      EXPECT_EQ(run.output.empty(), keep == header);
    }
  }
  // Bytes behind the end of the image are dropped.
  Bytes longer = jpeg;
  // The extra 5000 octets arrive in many pieces of 333, so input must still be accepted after the
  // image has ended.
  longer.insert(longer.end(), 5000, 0xAB);
  const jpegtest::PipelineRun run = RunJpegPipeline(longer, 333, 0);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.output, RunJpegPipeline(jpeg, 4096, 0).output);
}

struct StreamFault {
  const char* name;
  std::function<Bytes()> make;
  intptr_t strict;
  // The text expected before the closing line that every fault produces; empty where that line
  // stands alone.
  const char* lines;
};

// Every RSTn marker position in the entropy data.
std::vector<size_t> RestartMarkers(const Bytes& entropy) {
  std::vector<size_t> at;
  // A 0xFF that belongs to the data is followed by a stuffed 0, so such a pair can just be a
  // marker. Writing i + 1 < size() keeps empty data from wrapping below 0.
  for (size_t i = 0; i + 1 < entropy.size(); ++i)
    if (entropy[i] == 0xFF && entropy[i + 1] >= 0xD0 && entropy[i + 1] <= 0xD7) at.push_back(i);
  return at;
}

// The Annex K code of `symbol` in `table`, as (code, length).
std::pair<uint32_t, int> AnnexKCode(const imaging::jpeg::StandardHuffman& table, uint8_t symbol) {
  // Codes count up within a length and gain a 0 bit when the length grows. If 00 is the one code
  // of 2 bits, the count moves to 1 and the first code of 3 bits is 010. k runs on over the
  // lengths, as the symbols lie in code order.
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len, code <<= 1)
    for (int i = 0; i < table.counts[len - 1]; ++i, ++k, ++code)
      if (table.symbols[k] == symbol) return {code, len};
  throw std::runtime_error("no such symbol");
}

// Entropy-coded data of one grey block from luminance codes and value bits,
// padded with one-bits, then EOI.
Bytes GreyBlockData(const std::vector<std::pair<uint32_t, int>>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  const auto put = [&](uint32_t v, int n) {
    // The highest bit goes first, as the decoder reads them.
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((v >> i) & 1);
      if (++bits == 8) {
        out.push_back(uint8_t(acc));
        // A data octet of 0xFF needs a 0 behind it, or it would be read as the start of a marker.
        if (out.back() == 0xFF) out.push_back(0);
        acc = 0;
        bits = 0;
      }
    }
  };
  for (const auto& [code, len] : codes) put(code, len);
  // Pads with one-bits: with 3 bits waiting, the low 5 bits of 0xFF complete the octet. It goes
  // through put, so a full 0xFF is stuffed here as well.
  if (bits > 0) put(0xFF, 8 - bits);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(JpegDecode, FaultsInTheDataAreReportedOnTheDebugger) {
  const std::string converted = "-->JPEG_DECOMPRESSION: jpgDecode_convert: got a syntax error\n";
  const std::vector<StreamFault> cases = {
      {"restart marker missing",
       [] {
         return Edited(GreyJpeg({75, 1, 1, false, 4}), [](Parts& p) {
           // With a restart interval of 4 the 15 blocks have markers after blocks 4, 8 and 12.
           // This takes out the first; at() throws if there is none.
           const size_t at = RestartMarkers(p.entropy).at(0);
           p.entropy.erase(p.entropy.begin() + long(at), p.entropy.begin() + long(at) + 2);
         });
       },
       0, ""},
      {"RST1 where RST0 is due",
       [] {
         return Edited(GreyJpeg({75, 1, 1, false, 4}), [](Parts& p) {
           // Changes the second octet alone, so the marker is well formed but out of turn.
           p.entropy[RestartMarkers(p.entropy).at(0) + 1] = 0xD1;
         });
       },
       0, "-->JPEG_DECOMPRESSION: handleMarkerInStream: illegal marker\n"},
      {"a table inside the data",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           p.entropy.insert(p.entropy.begin() + 10, {0xFF, 0xDB, 0x00, 0x43});
         });
       },
       0, "-->JPEG_DECOMPRESSION: handleMarkerInStream: illegal marker\n"},
      {"code not in the table",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           p.entropy.assign(40, 0xFF);
           // Makes twenty pairs of 0xFF and a stuffed 0, which read as a long run of one-bits.
           // JPEG leaves the code of all ones unassigned, so no table entry can match.
           for (size_t i = 1; i < p.entropy.size(); i += 2) p.entropy[i] = 0;
           p.entropy.insert(p.entropy.end(), {0xFF, 0xD9});
         });
       },
       0,
       "-->JPEG_DECOMPRESSION: aux code  not found\n"
       "-->JPEG_DECOMPRESSION: jparse aux code BAD_HUFF_CODE\n"},
      {"end-of-block symbol turned into a zero run",
       [] {
         return Edited(GreyJpeg(), [](Parts& p) {
           // The second table is the luminance AC table; its end-of-block
           // symbol 0x00 is its fourth.
           Bytes& dht = p.Body(0xC4, 1);
           ASSERT_EQ(dht[0], 0x10);
           // Confirms the layout before the edit; with the symbols in another order a different
           // code would be changed and the case would test something else.
           ASSERT_EQ(dht[17 + 3], 0x00);
           // 0x20 is a run of two with a value of no bits, which is neither end of block nor the
           // run of sixteen, 0xF0.
           dht[17 + 3] = 0x20;
         });
       },
       0, "-->JPEG_DECOMPRESSION: parse_block: syntax error\n"},
      {"a run past the last coefficient",
       [] {
         using imaging::jpeg::kLuminanceAc;
         using imaging::jpeg::kLuminanceDc;
         return Edited(GreyJpeg(), [](Parts& p) {
           // Three runs of sixteen zeros reach coefficient 49; fifteen more
           // zeros and a value would put it at 64.
           const auto zeros = AnnexKCode(kLuminanceAc, 0xF0);
           const auto past = AnnexKCode(kLuminanceAc, 0xF1);
           // DC symbol 0 has no value bits, so the runs follow it directly. The final pair is the
           // one value bit that symbol 0xF1 announces.
           p.entropy = GreyBlockData({AnnexKCode(kLuminanceDc, 0), zeros, zeros, zeros, past, {1, 1}});
         });
       },
       0, "-->JPEG_DECOMPRESSION: parse_block: syntax error\n"},
      {"strict blocks with a block that fills all 64 coefficients",
       [] { return GreyJpeg({100}, 64, 64); }, 1, "-->JPEG_DECOMPRESSION: parse_block: syntax error\n"},
  };
  for (const StreamFault& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = c.make();
    // Created after the file has been made, so it holds just what decoding writes.
    DebugCapture debug;
    const jpegtest::PipelineRun run = RunJpegPipeline(jpeg, 4096, 0, 0, c.strict);
    EXPECT_EQ(run.last_result, kRefused) << std::hex << run.last_result;
    // Compares the whole text, so an additional or repeated line fails the case.
    EXPECT_EQ(debug.text, std::string(c.lines) + converted);
  }
}

TEST(JpegDecode, GroupedLayoutsCarryEverySampleOnce) {
  struct Layout {
    const char* name;
    int components, h, v;
  };
  const Layout cases[] = {{"420", 3, 2, 2}, {"444", 3, 1, 1}, {"grey", 1, 1, 1}, {"422", 3, 2, 1}};
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.name);
    // Even sizes leave no group of 2 x 2 incomplete, so the loops below stay inside the picture.
    const int w = 34, h = 22;  // even, not a multiple of the MCU
    const Bytes jpeg = jpegtest::EncodeJpeg(jpegtest::MakeTestImage(w, h, c.components), {75, c.h, c.v});
    const Bytes rows = RunJpegPipeline(jpeg, 4096, 0, 0).output;
    // The fourth argument selects the grouped layout. A 420 group has 4 + 1 + 1 samples, so the
    // page takes 1122 octets instead of 2244.
    const jpegtest::PipelineRun grouped = RunJpegPipeline(jpeg, 4096, 0, 1);
    ASSERT_TRUE(grouped.done);
    // Expected: per strip of v rows, per group of h columns, the luminance
    // samples in row order, then one sample of each chrominance component.
    Bytes expected;
    for (int y = 0; y < h; y += c.v)
      for (int x = 0; x < w; x += c.h) {
        for (int dy = 0; dy < c.v; ++dy)
          for (int dx = 0; dx < c.h; ++dx) expected.push_back(rows[(size_t(y + dy) * w + x + dx) * c.components]);
        // The row output repeats a chrominance sample over its group, so the top left pixel of the
        // group gives it. Grey has no such components and skips the loop.
        for (int k = 1; k < c.components; ++k) expected.push_back(rows[(size_t(y) * w + x) * c.components + k]);
      }
    EXPECT_EQ(grouped.output, expected);
  }
}

}  // namespace
