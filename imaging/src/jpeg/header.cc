// Header parsing: the markers up to the start of the scan, or the compact
// header that stands for all of them. Every field is checked before it indexes
// a table or sizes a buffer.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "jpeg/decoder.h"
#include "jpeg/tables.h"

namespace imaging::jpeg {
namespace {

constexpr size_t kMaxSkippedSegment = 15000;
constexpr uint8_t kG3fax[8] = {0x47, 0x33, 0x46, 0x41, 0x58, 0x00, 0x07, 0xCA};

// Big-endian reads that fail past the end instead of reading on.
struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  size_t left() const { return size - pos; }
  bool U8(int* v) {
    if (left() < 1) return false;
    *v = data[pos++];
    return true;
  }
  bool U16(int* v) {
    if (left() < 2) return false;
    *v = (data[pos] << 8) | data[pos + 1];
    pos += 2;
    return true;
  }
  const uint8_t* Take(size_t n) {
    if (left() < n) return nullptr;
    pos += n;
    return data + pos - n;
  }
};

// 0xFF, any fill 0xFFs, then the marker code (never 0).
bool ReadMarker(Cursor& c, int* marker) {
  int b;
  if (!c.U8(&b) || b != 0xFF) return false;
  do {
    if (!c.U8(&b)) return false;
  } while (b == 0xFF);
  *marker = b;
  return b != 0;
}

bool ValidFactor(int f) { return f >= 1 && f <= 4; }

Error ParseFrame(Decoder& d, Cursor body) {
  int precision = 0, lines = 0, width = 0, n = 0;
  if (d.frame_seen) return Error::kBadSegment;
  if (!body.U8(&precision) || !body.U16(&lines) || !body.U16(&width) || !body.U8(&n)) return Error::kBadSegment;
  if (precision != 8) return Error::kUnsupported;
  if (n < 1 || n > 4 || width == 0) return Error::kBadSegment;
  if (body.size != 6 + 3 * static_cast<size_t>(n)) return Error::kBadSegment;
  for (int i = 0; i < n; ++i) {
    int id = 0, hv = 0, tq = 0;
    body.U8(&id);
    body.U8(&hv);
    body.U8(&tq);
    Component& c = d.comp[i];
    c.h = hv >> 4;
    c.v = hv & 15;
    c.tq = tq;
    if (!ValidFactor(c.h) || !ValidFactor(c.v) || tq > 3) return Error::kBadSegment;
  }
  d.ncomp = n;
  d.width = static_cast<uint32_t>(width);
  d.lines = static_cast<uint32_t>(lines);
  d.frame_seen = true;
  return Error::kNone;
}

Error ParseHuffman(Decoder& d, Cursor body) {
  while (body.left() > 0) {
    int tc_th = 0;
    body.U8(&tc_th);
    const int cls = tc_th >> 4, dest = tc_th & 15;
    if (cls > 1 || dest > 3) return Error::kBadSegment;
    const uint8_t* counts = body.Take(16);
    if (counts == nullptr) return Error::kBadSegment;
    size_t total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    const uint8_t* symbols = body.Take(total);
    if (symbols == nullptr) return Error::kBadSegment;
    HuffmanTable& t = cls == 0 ? d.dc[dest] : d.ac[dest];
    if (!BuildHuffman(t, counts, symbols, cls == 0)) return Error::kBadSegment;
  }
  return Error::kNone;
}

Error ParseQuant(Decoder& d, Cursor body) {
  if (body.size % 65 != 0) return Error::kBadSegment;
  while (body.left() > 0) {
    int pq_tq = 0;
    body.U8(&pq_tq);
    if ((pq_tq >> 4) != 0) return Error::kUnsupported;
    const int dest = pq_tq & 15;
    if (dest > 3) return Error::kBadSegment;
    PrescaleQuant(body.Take(64), d.quant[dest]);
    d.quant_defined[dest] = true;
  }
  return Error::kNone;
}

Error ParseScan(Decoder& d, Cursor body) {
  int ns = 0;
  if (!d.frame_seen) return Error::kBadSegment;
  // One interleaved scan of every component: a scan of fewer is one of several.
  if (body.size != 4 + 2 * static_cast<size_t>(d.ncomp)) return Error::kBadSegment;
  body.U8(&ns);
  if (ns != d.ncomp) return Error::kUnsupported;
  for (int i = 0; i < d.ncomp; ++i) {
    int selector = 0, tables = 0;
    body.U8(&selector);
    body.U8(&tables);
    Component& c = d.comp[i];
    c.td = tables >> 4;
    c.ta = tables & 15;
    if (c.td > 3 || c.ta > 3) return Error::kBadSegment;
    if (!d.dc[c.td].defined || !d.ac[c.ta].defined || !d.quant_defined[c.tq]) return Error::kBadSegment;
  }
  return Error::kNone;
}

Error ParseLineCount(Decoder& d, Cursor body) {
  int lines;
  if (body.size != 2 || !body.U16(&lines) || lines == 0) return Error::kBadSegment;
  d.lines = static_cast<uint32_t>(lines);
  return Error::kNone;
}

Error ParseRestartInterval(Decoder& d, Cursor body) {
  int interval;
  if (body.size != 2 || !body.U16(&interval)) return Error::kBadSegment;
  d.restart_interval = static_cast<uint16_t>(interval);
  return Error::kNone;
}

void SetResolution(Decoder& d, int dpi) {
  d.traits.lXResolution = d.traits.lYResolution = dpi << 16;
}

Error ParseJfif(Decoder& d, Cursor body) {
  const uint8_t* p = body.data;
  const bool jfif = body.size == 14 && (p[0] | 0x20) == 'j' && (p[1] | 0x20) == 'f' && (p[2] | 0x20) == 'i';
  if (!jfif) return body.size > kMaxSkippedSegment ? Error::kBadSegment : Error::kNone;
  const int unit = p[7];
  const int x = (p[8] << 8) | p[9];
  const int y = (p[10] << 8) | p[11];
  if (unit == 1) {
    d.traits.lXResolution = x << 16;
    d.traits.lYResolution = y << 16;
  }
  return Error::kNone;
}

// The compact header: frame and tables in 16 bytes, the standard's example
// tables implied.
Error ParseCompact(Decoder& d, Cursor body) {
  const uint8_t* p = body.data;
  const int lines = (p[0] << 8) | p[1];
  const int width = (p[2] << 8) | p[3];
  const int xres = (p[4] << 8) | p[5];
  const int yres = (p[6] << 8) | p[7];
  const int q = p[8];
  const int n = p[9];
  const int hs = (p[10] << 8) | p[11];
  const int vs = (p[12] << 8) | p[13];
  const int dc_q = p[14] != 0 ? p[14] : q;
  if (n < 1 || n > 3 || width == 0) return Error::kBadSegment;
  for (int i = 0; i < n; ++i) {
    Component& c = d.comp[i];
    c.h = (hs >> (12 - 4 * i)) & 15;
    c.v = (vs >> (12 - 4 * i)) & 15;
    if (!ValidFactor(c.h) || !ValidFactor(c.v)) return Error::kBadSegment;
    c.tq = c.td = c.ta = i == 0 ? 0 : 1;
  }
  d.ncomp = n;
  d.width = static_cast<uint32_t>(width);
  d.lines = static_cast<uint32_t>(lines);
  d.frame_seen = true;
  d.restart_interval = 0;
  d.traits.lXResolution = xres << 16;
  d.traits.lYResolution = yres << 16;

  const uint8_t* standard[2] = {kLuminanceQuant, kChrominanceQuant};
  for (int t = 0; t < 2; ++t) {
    uint8_t zigzag[64];
    for (int i = 0; i < 64; ++i) {
      const int f = i == 0 ? dc_q : q;
      int v = (f * standard[t][kNaturalOrder[i]] + 25) / 50;
      zigzag[i] = static_cast<uint8_t>(v < 1 ? 1 : v > 255 ? 255 : v);
    }
    PrescaleQuant(zigzag, d.quant[t]);
    d.quant_defined[t] = true;
  }
  const StandardHuffman& ac0 = d.strict_blocks ? kStrictLuminanceAc : kLuminanceAc;
  BuildHuffman(d.dc[0], kLuminanceDc.counts, kLuminanceDc.symbols, true);
  BuildHuffman(d.dc[1], kChrominanceDc.counts, kChrominanceDc.symbols, true);
  BuildHuffman(d.ac[0], ac0.counts, ac0.symbols, false);
  BuildHuffman(d.ac[1], kChrominanceAc.counts, kChrominanceAc.symbols, false);
  d.compact = true;
  return Error::kNone;
}

Error ParseApp1(Decoder& d, Cursor body) {
  const uint8_t* p = body.data;
  if (body.size >= 3 && std::memcmp(p, kG3fax, 3) == 0) {
    if (body.size != 10) return body.size > kMaxSkippedSegment ? Error::kBadSegment : Error::kNone;
    if (std::memcmp(p, kG3fax, sizeof kG3fax) != 0) return Error::kBadSegment;
    const int dpi = (p[8] << 8) | p[9];
    if (dpi == 200 || dpi == 300 || dpi == 400) SetResolution(d, dpi);
    return Error::kNone;
  }
  if (body.size == 16) return ParseCompact(d, body);
  return body.size > kMaxSkippedSegment ? Error::kBadSegment : Error::kNone;
}

// Other frame types, arithmetic coding, hierarchical and extension segments.
bool Unsupported(int m) { return (m >= 0xC2 && m <= 0xCF && m != 0xC4) || m == 0xDE || m == 0xDF; }

// One segment after its marker. `done` is set by the scan and the compact header.
Error ParseSegment(Decoder& d, int m, Cursor& c, bool* done) {
  if (m >= 0xD0 && m <= 0xD8) return Error::kNone;  // RSTn and SOI carry nothing
  if (m == 0xD9) return Error::kMarkerExpected;       // EOI before the scan
  if (Unsupported(m)) return Error::kUnsupported;
  int length;
  if (!c.U16(&length) || length < 2) return Error::kBadSegment;
  const uint8_t* p = c.Take(static_cast<size_t>(length) - 2);
  if (p == nullptr) return Error::kBadSegment;
  const Cursor body{p, static_cast<size_t>(length) - 2};
  switch (m) {
    case 0xC0:
    case 0xC1:
      return ParseFrame(d, body);
    case 0xC4:
      return ParseHuffman(d, body);
    case 0xDA:
      *done = true;
      return ParseScan(d, body);
    case 0xDB:
      return ParseQuant(d, body);
    case 0xDC:
      return ParseLineCount(d, body);
    case 0xDD:
      return ParseRestartInterval(d, body);
    case 0xE0:
      return ParseJfif(d, body);
    case 0xE1: {
      const Error e = ParseApp1(d, body);
      *done = d.compact;
      return e;
    }
    default:
      break;
  }
  if (m >= 0xE2 && m <= 0xFE) return body.size > kMaxSkippedSegment ? Error::kBadSegment : Error::kNone;
  return Error::kMarkerExpected;
}

// Clears everything a previous parse may have set, keeping the arguments and
// the default traits.
void Reset(Decoder& d) {
  const IpTraits traits = d.traits;
  const intptr_t layout = d.layout;
  const bool strict = d.strict_blocks;
  d.~Decoder();
  new (&d) Decoder;
  d.traits = traits;
  d.layout = layout;
  d.strict_blocks = strict;
}

}  // namespace

void PrescaleQuant(const uint8_t zigzag_q[64], int32_t out[64]) {
  // AAN scale factors s(u)·s(v)/8, s(0) = 1, s(k) = √2·cos(kπ/16), in zigzag order.
  static const auto factors = [] {
    std::array<float, 64> f{};
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 64; ++i) {
      const int u = kNaturalOrder[i] >> 3, v = kNaturalOrder[i] & 7;
      const double su = u == 0 ? 1.0 : std::sqrt(2.0) * std::cos(u * pi / 16);
      const double sv = v == 0 ? 1.0 : std::sqrt(2.0) * std::cos(v * pi / 16);
      f[i] = static_cast<float>(su * sv / 8);
    }
    return f;
  }();
  for (int i = 0; i < 64; ++i)
    out[i] = static_cast<int32_t>(std::lround(zigzag_q[i] * static_cast<double>(factors[i]) * 65536.0));
}

Error ParseHeader(Decoder& d, const uint8_t* data, size_t size, size_t* used) {
  Reset(d);
  Cursor c{data, size};
  int m;
  if (!ReadMarker(c, &m) || m != 0xD8) return Error::kMarkerExpected;
  bool done = false;
  while (!done) {
    if (!ReadMarker(c, &m)) return Error::kMarkerExpected;
    const Error e = ParseSegment(d, m, c, &done);
    if (e != Error::kNone) return e;
  }
  if (!d.frame_seen) return Error::kBadSegment;
  // A single component is not interleaved: one block per MCU, whatever its factors.
  if (d.ncomp == 1) d.comp[0].h = d.comp[0].v = 1;
  int blocks = 0;
  for (int i = 0; i < d.ncomp; ++i) {
    d.hmax = std::max(d.hmax, d.comp[i].h);
    d.vmax = std::max(d.vmax, d.comp[i].v);
    blocks += d.comp[i].h * d.comp[i].v;
  }
  if (blocks > kMaxBlocksPerMcu) return Error::kBadSegment;
  const uint32_t mcu_width = 8u * static_cast<uint32_t>(d.hmax);
  d.mcus_per_row = (d.width + mcu_width - 1) / mcu_width;
  d.mcu_height = 8 * d.vmax;
  if (!AllocateBand(d)) return Error::kBadSegment;
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 64; ++k) d.quant_natural[t][kNaturalOrder[k]] = d.quant[t][k];

  d.traits.iRowPixels = static_cast<int32_t>(d.width);
  d.traits.iPixelBits = 8 * d.ncomp;
  d.traits.iPixelComponents = d.ncomp;
  d.traits.lNumRows = d.lines != 0 ? static_cast<int32_t>(d.lines) : -1;
  d.br = BitReader{};
  *used = c.pos;
  return Error::kNone;
}

}  // namespace imaging::jpeg
