/*
 * Builds repeatable test images, encodes and decodes them with libjpeg, and drives converter
 * pipelines over byte buffers so that tests can compare the results. An image passes through
 * EncodeJpeg into a byte vector, which feeds either Start and ReadRows, the reference decoder, or
 * the RunPipeline functions, which call ipConvert in a loop and advance by what it reports as used
 * and produced. EncodeJpeg, Start and ReadRows each set a landing point for libjpeg errors, which
 * surface as an empty vector or false. The images depend only on their arguments and seed, so
 * adding or reordering random draws changes every later pixel.
 */
#include "support/jpeg_support.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>

extern "C" {
#include <jpeglib.h>
}

namespace jpegtest {
namespace {

// The libjpeg struct has to stay the first member: the library hands back only a pointer to it,
// and JumpOnError casts that pointer to the whole struct to reach the jump buffer.
struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default handler ends the process. Jumping
// out keeps a bad file from ending the test run, but the function that called setjmp must still be
// active.
void JumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// Ramps, noise, offset boxes and inverted bands together give busy blocks with hard edges. At x =
// 0, y = 0, channel 0 the ramp is 0, the box adds 60 and the band inverts, so the sample is 195
// minus the noise, between 175 and 215.
Image MakeTestImage(int width, int height, int components, uint32_t seed) {
  Image img{width, height, components, std::vector<uint8_t>(size_t(width) * height * components)};
  std::mt19937 rng(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &img.samples[(size_t(y) * width + x) * components];
      // Drawn once per pixel, so all channels share the same noise of -20 to 20.
      const int noise = int(rng() % 41) - 20;
      const bool edge = ((x / 7) + (y / 5)) % 3 == 0;
      for (int c = 0; c < components; ++c) {
        int v = (x * (3 + c) + y * (5 - c)) % 256 + noise + (edge ? 60 * (c + 1) : 0);
        if (((x + 3 * c) / 11 + y / 13) % 4 == 0) v = 255 - v;
        p[c] = Clamp(v);
      }
    }
  }
  return img;
}

Image MakeFlatImage(int width, int height, int components, uint8_t a, uint8_t b, uint8_t c) {
  Image img{width, height, components, {}};
  const uint8_t v[3] = {a, b, c};
  img.samples.resize(size_t(width) * height * components);
  // Samples are interleaved, so the index modulo the component count picks the channel; a grey
  // image uses only the first value, and more than three components would read past the array.
  for (size_t i = 0; i < img.samples.size(); ++i) img.samples[i] = v[i % components];
  return img;
}

// For 203 by 77 the margin is 16, the line height 3 and the glyph 2, and the photo covers rows 38
// to 56. Text lines start every 4 rows from 16, and those at 16 to 32 are drawn, while later ones
// would touch the photo.
Image MakeScanPage(int width, int height, uint32_t seed) {
  Image img{width, height, 3, std::vector<uint8_t>(size_t(width) * height * 3, 250)};
  std::mt19937 rng(seed);
  auto pixel = [&](int x, int y) { return &img.samples[(size_t(y) * width + x) * 3]; };
  // Paper grain.
  for (size_t i = 0; i < img.samples.size(); i += 3) {
    const uint8_t g = static_cast<uint8_t>(245 + rng() % 8);
    img.samples[i] = img.samples[i + 1] = img.samples[i + 2] = g;
  }
  // Lines of text: strokes of glyph-sized boxes.
  const int margin = width / 12, line_height = std::max(3, height / 110), glyph = line_height * 2 / 3;
  const int photo_top = height / 2, photo_bottom = photo_top + height / 4;
  for (int top = margin; top + line_height < height - margin; top += line_height + line_height / 2) {
    if (top + line_height > photo_top && top < photo_bottom) continue;
    for (int left = margin; left + glyph < width - margin; left += glyph + glyph / 4) {
      if (rng() % 7 == 0) continue;  // spaces
      const int strokes = 1 + int(rng() % 3);
      for (int s = 0; s < strokes; ++s) {
        const bool vertical = rng() % 2;
        const int pos = int(rng() % unsigned(glyph));
        for (int t = 0; t < glyph; ++t)
          for (int w = 0; w < 2; ++w) {
            // A stroke is two pixels thick, so one placed at the last position reaches a pixel
            // beyond its glyph box; the minimums below keep it inside the image.
            const int x = left + (vertical ? pos + w : t), y = top + (vertical ? t : pos + w);
            uint8_t* p = pixel(std::min(x, width - 1), std::min(y, height - 1));
            p[0] = p[1] = p[2] = static_cast<uint8_t>(20 + rng() % 30);
          }
      }
    }
  }
  // A photo: smooth colour fields with texture.
  for (int y = photo_top; y < photo_bottom; ++y)
    for (int x = margin; x < width - margin; ++x) {
      uint8_t* p = pixel(x, y);
      const int n = int(rng() % 17) - 8;
      p[0] = Clamp(128 + int(100 * std::sin(x / 97.0) * std::cos(y / 61.0)) + n);
      p[1] = Clamp(90 + (x + y) % 120 / 2 + n);
      // The cosine swings by 80 around 60, so this channel really does go below zero and needs the
      // clamp.
      p[2] = Clamp(60 + int(80 * std::cos((x - y) / 45.0)) + n);
    }
  return img;
}

Image MakeGreyPrintPage(int width, int height, uint32_t seed) {
  Image img{width, height, 1, std::vector<uint8_t>(size_t(width) * height)};
  std::mt19937 rng(seed);
  // Ink coverage in [0, 1] per pixel, then paper and scanner noise on top.
  std::vector<float> ink(img.samples.size(), 0.0f);
  auto at = [&](int x, int y) -> float& { return ink[size_t(y) * width + x]; };
  const int margin = width / 20;
  // A halftone picture: a clustered-dot screen of 85 lines per inch at 45
  // degrees (for an A4 width at 300 dpi), over smoothly varying tones.
  const int photo_top = height / 3, photo_bottom = photo_top + height / 3;
  // At a width of 2480 the dots are 300 / 85, about 3.5 pixels, apart; other widths scale the
  // screen along.
  const double period = width / 2480.0 * 300 / 85;
  const double k = 2 * 3.14159265358979 / period;
  for (int y = photo_top; y < photo_bottom; ++y)
    for (int x = margin; x < width - margin; ++x) {
      const double tone = 0.5 + 0.45 * std::sin(x / 151.0) * std::cos(y / 97.0 + x / 313.0);
      const double u = (x + y) * 0.7071, v = (x - y) * 0.7071;
      // With both cosines at 1 this is 0, with both at -1 it is 1, so a darker tone passes the
      // threshold farther from the centre and the dot grows.
      const double spot = 0.5 - 0.25 * (std::cos(k * u) + std::cos(k * v));  // 0 at a dot's centre
      // A soft threshold: equal tone and spot give half ink, and a difference of 1/6 either way
      // reaches full ink or bare paper, which leaves grey pixels at the dot edges.
      at(x, y) = float(std::clamp((tone - spot) * 3 + 0.5, 0.0, 1.0));
    }
  // Fine print around it: 2-pixel strokes in glyphs of 8-point type.
  const int line = std::max(6, width / 75), glyph = line * 3 / 5;
  for (int top = margin; top + line < height - margin; top += line) {
    if (top + line > photo_top && top < photo_bottom) continue;
    for (int left = margin; left + glyph < width - margin; left += glyph * 5 / 6) {
      if (rng() % 6 == 0) continue;  // spaces
      const int strokes = 2 + int(rng() % 3);
      for (int s = 0; s < strokes; ++s) {
        const int kind = int(rng() % 3);  // vertical, horizontal, diagonal
        const int pos = int(rng() % unsigned(glyph));
        for (int t = 0; t < glyph; ++t)
          for (int w = 0; w < 2; ++w) {
            const int dx = kind == 0 ? pos + w : kind == 1 ? t : t * 2 / 3 + w;
            const int dy = kind == 0 ? t : kind == 1 ? pos + w : t;
            at(std::min(left + dx, width - 1), std::min(top + dy, height - 1)) = 1.0f;
          }
      }
    }
  }
  // Bare paper ends up at 241 to 249 and full ink at 16 to 24.
  for (size_t i = 0; i < ink.size(); ++i)
    img.samples[i] = Clamp(int(245 - 225 * ink[i]) + int(rng() % 9) - 4);
  return img;
}

// Returns an empty vector when libjpeg reports an error. Settings must follow jpeg_set_defaults,
// which overwrites them, and precede jpeg_start_compress, which acts on them.
std::vector<uint8_t> EncodeJpeg(const Image& image, const EncodeOptions& o) {
  jpeg_compress_struct cinfo;
  ErrorJump err;
  unsigned char* mem = nullptr;
  unsigned long size = 0;  // NOLINT(runtime/int): libjpeg's type
  std::vector<uint8_t> out;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = image.components;
  cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // TRUE limits quantisers to 255, so low qualities still give baseline tables.
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  cinfo.optimize_coding = o.optimize ? TRUE : FALSE;
  cinfo.restart_interval = static_cast<unsigned>(o.restart_mcus);
  // When this is above zero libjpeg derives the interval from it and the MCU count above no longer
  // counts.
  cinfo.restart_in_rows = o.restart_rows;
  cinfo.dct_method = JDCT_ISLOW;
  if (image.components == 3) {
    // Only luma is changed; the chroma factors stay at their default of 1, so 2 and 2 here mean
    // chroma halved in both directions.
    cinfo.comp_info[0].h_samp_factor = o.h_samp;
    cinfo.comp_info[0].v_samp_factor = o.v_samp;
  }
  static jpeg_scan_info scans[3];
  if (o.scan_per_component) {
    for (int c = 0; c < 3; ++c) scans[c] = {1, {c, 0, 0, 0}, 0, 63, 0, 0};
    cinfo.scan_info = scans;
    cinfo.num_scans = image.components;
  }
  // The standard table's single 15-bit code becomes a 16-bit one: the counts go from 1 and 125 to
  // 0 and 126. The total is unchanged, so the symbol list still fits. Optimised coding replaces
  // the tables, and with them this edit and the next.
  if (o.strict_luma_ac) {
    JHUFF_TBL* ac = cinfo.ac_huff_tbl_ptrs[0];
    ac->bits[15] = 0;
    ac->bits[16] = 126;
  }
  if (o.long_dc_zero) {
    // Differences of sizes 1-11 on codes of 2 to 7 bits, size 0 on 14.
    static const uint8_t kBits[17] = {0, 0, 2, 2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    static const uint8_t kValues[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
    JHUFF_TBL* dc = cinfo.dc_huff_tbl_ptrs[0];
    std::memcpy(dc->bits, kBits, sizeof kBits);
    std::memcpy(dc->huffval, kValues, sizeof kValues);
  }
  // Installs its own scan script, so it overrides the one scan per component chosen above.
  if (o.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = size_t(image.width) * image.components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&image.samples[cinfo.next_scanline * stride]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer address and size are final only after jpeg_finish_compress. The memory belongs to
  // the caller, not to the compressor, hence the copy and the free.
  out.assign(mem, mem + size);
  std::free(mem);
  return out;
}

namespace {

// The decompressor points at the error manager beside it, so a started object must stay where it
// is and not be copied.
struct Decompress {
  jpeg_decompress_struct cinfo;
  ErrorJump err;
};

// Reads the header and starts decompression; false on a libjpeg error.
bool Start(Decompress& d, const std::vector<uint8_t>& jpeg, bool rgb) {
  d.cinfo.err = jpeg_std_error(&d.err.pub);
  d.err.pub.error_exit = JumpOnError;
  jpeg_create_decompress(&d.cinfo);
  if (setjmp(d.err.jump)) return false;
  jpeg_mem_src(&d.cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));  // NOLINT(runtime/int)
  jpeg_read_header(&d.cinfo, TRUE);
  // Must be set between reading the header, which picks defaults, and starting. Grey files stay
  // grey even when RGB is asked for.
  d.cinfo.out_color_space = d.cinfo.num_components == 1 ? JCS_GRAYSCALE : rgb ? JCS_RGB : JCS_YCbCr;
  d.cinfo.dct_method = JDCT_ISLOW;
  // Chroma samples are repeated instead of smoothed across neighbours.
  d.cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d.cinfo);
  return true;
}

// Every row into `out`, which must hold the whole image; false on an error.
bool ReadRows(Decompress& d, uint8_t* out) {
  // The landing point set in Start died when that function returned, so errors while reading rows
  // need a new one.
  if (setjmp(d.err.jump)) return false;
  const size_t stride = size_t(d.cinfo.output_width) * d.cinfo.output_components;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW rows[16];
    const JDIMENSION first = d.cinfo.output_scanline;
    for (int i = 0; i < 16; ++i) rows[i] = out + (first + JDIMENSION(i)) * stride;
    const JDIMENSION left = d.cinfo.output_height - first;
    // libjpeg may deliver fewer rows than asked for, so each round begins again at
    // output_scanline. The limit keeps the last round within the image.
    jpeg_read_scanlines(&d.cinfo, rows, left < 16 ? left : 16);
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

std::vector<uint8_t> Decode(const std::vector<uint8_t>& jpeg, bool rgb, int* width, int* height, int* components) {
  Decompress d;
  std::vector<uint8_t> out;
  // If the start fails, the size outputs are left untouched; if reading rows fails, they are set
  // although the result is empty.
  if (Start(d, jpeg, rgb)) {
    out.resize(size_t(d.cinfo.output_width) * d.cinfo.output_components * d.cinfo.output_height);
    if (!ReadRows(d, out.data())) out.clear();
    if (width) *width = static_cast<int>(d.cinfo.output_width);
    if (height) *height = static_cast<int>(d.cinfo.output_height);
    if (components) *components = d.cinfo.output_components;
  }
  jpeg_destroy_decompress(&d.cinfo);
  return out;
}

}  // namespace

std::vector<uint8_t> DecodeWithLibjpeg(const std::vector<uint8_t>& jpeg, int* width, int* height, int* components) {
  return Decode(jpeg, false, width, height, components);
}

std::vector<uint8_t> DecodeToRgbWithLibjpeg(const std::vector<uint8_t>& jpeg) {
  return Decode(jpeg, true, nullptr, nullptr, nullptr);
}

bool DecodeWithLibjpegInto(const std::vector<uint8_t>& jpeg, bool rgb, uint8_t* out, size_t capacity) {
  Decompress d;
  // The order matters: the size is known only after Start, and it must be checked against the
  // capacity before ReadRows writes. A failure while reading can leave part of the image in the
  // buffer.
  bool ok = Start(d, jpeg, rgb) &&
            size_t(d.cinfo.output_width) * d.cinfo.output_components * d.cinfo.output_height <= capacity &&
            ReadRows(d, out);
  jpeg_destroy_decompress(&d.cinfo);
  return ok;
}

// Returns the bytes produced, or 0 on failure, so a run that ends properly without output looks
// the same as a failed one.
size_t RunPipelineInto(const std::vector<IpXformRecord>& records, const IpTraits* traits,
                       const std::vector<uint8_t>& bytes, size_t in_piece, uint8_t* out, size_t capacity) {
  IP_HANDLE h = nullptr;
  size_t produced_total = 0, pos = 0;
  bool done = ipOpen(static_cast<int32_t>(records.size()), records.data(), 0, &h) == IP_DONE &&
              (traits == nullptr || ipSetInputTraits(h, traits) == IP_DONE);
  while (done) {
    const bool end = pos >= bytes.size();
    const DWORD n = end ? 0 : static_cast<DWORD>(std::min(in_piece, bytes.size() - pos));
    DWORD used = 0, next = 0, produced = 0, out_pos = 0;
    const WORD r = ipConvert(h, n, end ? nullptr : bytes.data() + pos, &used, &next,
                             static_cast<DWORD>(capacity - produced_total), out + produced_total, &produced, &out_pos);
    // Only consumed bytes are skipped; the rest of a piece is offered again in the next call.
    pos += used;
    produced_total += produced;
    if (r & (IP_FATAL_ERROR | IP_INPUT_ERROR)) done = false;
    if (r & IP_DONE) break;
    if (used == 0 && produced == 0 && (end || produced_total == capacity)) done = false;  // stuck
  }
  if (h != nullptr) ipClose(h);
  return done ? produced_total : 0;
}

// With an out_piece of 0 the pipeline writes straight into the result; otherwise each call gets a
// buffer of that size, whose filled part is appended. Failure shows in done and last_result, and
// output made before it is kept.
PipelineRun RunPipeline(const std::vector<IpXformRecord>& records, const IpTraits* traits,
                        const std::vector<uint8_t>& bytes, size_t in_piece, size_t out_piece) {
  PipelineRun run;
  IP_HANDLE h = nullptr;
  if (ipOpen(static_cast<int32_t>(records.size()), records.data(), 0, &h) != IP_DONE ||
      (traits != nullptr && ipSetInputTraits(h, traits) != IP_DONE)) {
    if (h) ipClose(h);
    run.last_result = IP_FATAL_ERROR;
    return run;
  }
  // Without a piece size the output goes straight into run.output, grown as needed.
  std::vector<uint8_t> piece(out_piece);
  size_t produced_total = 0;
  size_t pos = 0;
  int idle = 0;
  for (;;) {
    // Growing happens before the output pointer is taken, since a resize can move the buffer. The
    // first round asks for 2 MiB, or more if the traits predict a larger image; once less than 1
    // MiB is left, 2 MiB become at least 6.
    if (out_piece == 0 && run.output.size() - produced_total < (1u << 20)) {
      IpTraits t{};
      size_t want = run.output.size() * 2 + (2u << 20);
      if (ipGetTraits(h, nullptr, &t) == IP_DONE && t.lNumRows > 0 && t.lNumRows < (1 << 20))
        want = std::max(want, (size_t(t.iRowPixels) * size_t(t.iPixelBits) + 7) / 8 * size_t(t.lNumRows) + (1u << 20));
      run.output.resize(want);
    }
    BYTE* out = out_piece == 0 ? run.output.data() + produced_total : piece.data();
    const DWORD room = static_cast<DWORD>(out_piece == 0 ? run.output.size() - produced_total : out_piece);
    const bool end = pos >= bytes.size();
    const DWORD n = end ? 0 : static_cast<DWORD>(std::min(in_piece, bytes.size() - pos));
    DWORD used = 0, next = 0, produced = 0, out_pos = 0;
    const WORD r = ipConvert(h, n, end ? nullptr : bytes.data() + pos, &used, &next, room, out, &produced, &out_pos);
    pos += used;
    if (out_piece != 0) run.output.insert(run.output.end(), piece.begin(), piece.begin() + produced);
    produced_total += produced;
    // Calls without progress are tolerated, but more than 1000 in a row end the run with done
    // false instead of looping forever.
    idle = (used == 0 && produced == 0) ? idle + 1 : 0;
    if (r & (IP_FATAL_ERROR | IP_INPUT_ERROR | IP_DONE) || idle > 1000) {
      run.last_result = r;
      run.done = (r & IP_DONE) && !(r & (IP_FATAL_ERROR | IP_INPUT_ERROR));
      break;
    }
  }
  // Cuts off the unused room of the direct mode; in the other mode the size already matches.
  run.output.resize(produced_total);
  ipGetTraits(h, nullptr, &run.out_traits);
  ipClose(h);
  return run;
}

IpXformRecord JpegRecord(intptr_t layout, intptr_t strict) {
  IpXformRecord record{};
  record.iBuiltin = IP_BUILTIN_JPEG_DECODE;
  record.aArg[0] = layout;
  record.aArg[1] = strict;
  return record;
}

PipelineRun RunJpegPipeline(const std::vector<uint8_t>& bytes, size_t in_piece, size_t out_piece, intptr_t layout,
                            intptr_t strict) {
  return RunPipeline({JpegRecord(layout, strict)}, nullptr, bytes, in_piece, out_piece);
}

std::vector<uint8_t> EntropyData(const std::vector<uint8_t>& jpeg) {
  size_t i = 2;  // behind SOI
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const int marker = jpeg[i + 1];
    const size_t length = (size_t(jpeg[i + 2]) << 8) | jpeg[i + 3];
    // The length counts its own two bytes but not the marker's, so a length of 12 moves on by 14.
    i += 2 + length;
    // Everything behind the first scan header is returned, including markers and later scans.
    if (marker == 0xDA) return std::vector<uint8_t>(jpeg.begin() + long(i), jpeg.end());
  }
  return {};
}

// Compares only the common length, so callers must check the sizes themselves. The strict
// comparison keeps the first position of the largest difference.
SampleDifference Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  SampleDifference d;
  const size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const int one = std::abs(int(a[i]) - int(b[i]));
    if (one > d.largest) d.largest = one, d.largest_at = i;
    sum += one;
  }
  d.mean = n == 0 ? 0 : sum / double(n);
  return d;
}

}  // namespace jpegtest
