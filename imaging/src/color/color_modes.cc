/*
 * Converts rows of three-byte pixels between YCbCr, RGB, L*a*b* and HSL in integer arithmetic. A
 * mode number is resolved once to a row routine, which runs one pixel function along the row or,
 * for YCbCr to RGB, hands the row to a SIMD kernel. The pixel functions draw on the shared colour
 * tables, and the two L*a*b* ones also on a gamma table that has to be built for the same mode
 * beforehand.
 */
#include "color/color_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "color/color_tables.h"
#include "simd/kernels.h"

namespace imaging::color {
namespace {

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct Rgb {
  int r, g, b;
};

// Red and blue use whole-level tables, while the two green parts are kept times 16 and rounded
// once, after they are added. Neutral chroma (cb = cr = 128) adds nothing, so r = g = b = y.
Rgb YccToRgb(const ColorTables& t, int y, int cb, int cr) {
  return {Clamp(y + t.cr_to_red[cr]), Clamp(y + ((t.cb_to_green16[cb] + t.cr_to_green16[cr] + 8) >> 4)),
          Clamp(y + t.cb_to_blue[cb])};
}

// Luma comes first because both chroma bytes are looked up by the difference from the finished
// luma byte, offset by 255 to stay non-negative. The clamp matters: white sums to 1236 + 2409 +
// 465 = 4110, which rounds to 257 and must become 255.
void RgbToYcc(const ColorTables& t, Rgb c, uint8_t* q) {
  const int y = Clamp((t.red_to_luma16[c.r] + t.green_to_luma16[c.g] + t.blue_to_luma16[c.b] + 8) >> 4);
  q[0] = static_cast<uint8_t>(y);
  q[1] = t.blue_diff_to_cb[c.b - y + 255];
  q[2] = t.red_diff_to_cr[c.r - y + 255];
}

// A 16.16 matrix row applied to three bytes, rounded and limited to a byte.
int MatrixRow(const int32_t row[3], int a, int b, int c) {
  return Clamp((row[0] * a + row[1] * b + row[2] * c + 0x8000) >> 16);
}

Rgb Gamma(const uint8_t* gamma, Rgb c) { return {gamma[c.r], gamma[c.g], gamma[c.b]}; }

// Each pixel function reads its three bytes before it writes any.
void PixelYccToRgb(const ColorTables& t, const uint8_t*, const uint8_t* p, uint8_t* q) {
  const Rgb c = YccToRgb(t, p[0], p[1], p[2]);
  q[0] = static_cast<uint8_t>(c.r);
  q[1] = static_cast<uint8_t>(c.g);
  q[2] = static_cast<uint8_t>(c.b);
}

void PixelRgbToYcc(const ColorTables& t, const uint8_t*, const uint8_t* p, uint8_t* q) {
  RgbToYcc(t, {p[0], p[1], p[2]}, q);
}

void PixelSwapRedBlue(const ColorTables&, const uint8_t*, const uint8_t* p, uint8_t* q) {
  const uint8_t r = p[0], g = p[1], b = p[2];
  q[0] = b;
  q[1] = g;
  q[2] = r;
}

// The output order is L, H, S. Hue puts a full turn on 256 steps, computed times 16: red is at 0,
// green at 85, blue at 171.
void PixelRgbToHsl(const ColorTables&, const uint8_t*, const uint8_t* p, uint8_t* q) {
  const int r = p[0], g = p[1], b = p[2];
  const int max = std::max({r, g, b});
  const int min = std::min({r, g, b});
  const int l = (max + min) >> 1;
  int h = 0, s = 0;
  const int d = max - min;
  // A spread of 0 or 1 counts as grey, with hue and saturation 0. This also keeps both divisors
  // below from being zero.
  if (d > 1) {
    const int g_sum = max + min < 256 ? max + min : 510 - (max + min);
    int n, offset;
    if (r == max) {
      n = g - b;
      offset = 0;
    } else if (g == max) {
      n = b - r;
      offset = 1365;
    } else {
      n = r - g;
      offset = 2730;
    }
    // The mask wraps hues just below red to the top of the circle: (255, 0, 128) gives -21, stored
    // as 235.
    h = ((n * 2048 / (3 * d) + offset + 8) >> 4) & 0xFF;
    s = ((d * 510 / g_sum) + 1) >> 1;
  }
  q[0] = static_cast<uint8_t>(l);
  q[1] = static_cast<uint8_t>(h);
  q[2] = Clamp(s);
}

// Works in 1/64 levels. m is saturation times lightness scaled back by about 16320 (64 × 255); m2
// and m1 are the highest and lowest channel, and mid is the one in between. For L 127, H 0, S 255
// they come to 16287, 1 and 1, so the pixel is (254, 0, 0).
void PixelHslToRgb(const ColorTables&, const uint8_t*, const uint8_t* p, uint8_t* q) {
  const int lightness = p[0], hue = p[1], saturation = p[2];
  const int l = 64 * lightness + 16;
  const int s = 64 * saturation;
  const int sl = s * l;
  const int m = (sl + (sl >> 8)) >> 14;
  const int m2 = lightness >= 128 ? l + s - m : l + m;
  const int m1 = 2 * l - m2;
  const int h6 = 6 * hue;
  const int sector = h6 >> 8;
  // The middle channel rises through even sectors and falls through odd ones, so the fraction is
  // reversed there. A hue byte gives at most 1530 >> 8 = 5, which keeps the sector inside kOrder.
  const int fraction = (sector & 1) ? 256 - (h6 & 0xFF) : h6 & 0xFF;
  const int mid = (((m2 - m1) * fraction) >> 8) + m1;
  const uint8_t lo = Clamp((m1 + 32) >> 6), hi = Clamp((m2 + 32) >> 6), md = Clamp((mid + 32) >> 6);
  // (R, G, B) by sector, as indexes into {lo, hi, md}.
  static const uint8_t kOrder[6][3] = {{1, 2, 0}, {2, 1, 0}, {0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {1, 0, 2}};
  const uint8_t v[3] = {lo, hi, md};
  for (int k = 0; k < 3; ++k) q[k] = v[kOrder[sector][k]];
}

// Neutral snapping of YCbCr to L*a*b*: near-grey pixels become grey, and
// near-white ones white.
void SnapNeutral(int y, int& e, int& cb, int& cr) {
  // The chroma tolerance narrows as the remapped lightness drops: 4 at 255, 3 from 241, 2 from 61.
  // For example, y = 235 remaps to 242, and with both chroma values within 3 of 128 the pixel
  // becomes pure white.
  const int dcb = std::abs(cb - 128), dcr = std::abs(cr - 128);
  e = y >= kRemapFirst ? kLightnessRemap[y - kRemapFirst] : y;
  if (e == 255 && dcb < 5 && dcr < 5) {
    cb = cr = 128;
  } else if (e >= 241 && dcb < 4 && dcr < 4) {
    cb = cr = 128;
    e = 255;
  } else if (e >= 61 && dcb < 3 && dcr < 3) {
    cb = cr = 128;
    if (e >= 231) {
      e = 250;
    } else if (e >= 221) {
      e = 240;
    }
  }
}

void PixelYccToLab(const ColorTables& t, const uint8_t* gamma, const uint8_t* p, uint8_t* q) {
  int e = 0, cb = p[1], cr = p[2];
  SnapNeutral(p[0], e, cb, cr);
  const Rgb c = Gamma(gamma, YccToRgb(t, e, cb, cr));
  const int x = MatrixRow(kToXyz[0], c.r, c.g, c.b);
  const int y = MatrixRow(kToXyz[1], c.r, c.g, c.b);
  const int z = MatrixRow(kToXyz[2], c.r, c.g, c.b);
  int l = t.lstar_of_t[y];
  // 1544 is 96 × 16 + 8: equal f values give b = 96, and the 8 rounds the shift. The 2056 below
  // does the same for a around 128.
  const int b = (t.f_of_t[y] - t.f_of_t[z] + 1544) >> 4;
  int w = t.f_of_t[x];
  // A negative b will be clipped to 0, so part of the excess moves to the other channels: b = -4
  // raises l by 2 and lowers w by 24, which lowers a.
  if (b < 0) {
    l -= b >> 1;
    w += 6 * b;
  }
  const int wy = w - t.f_of_t[y];
  const int a = wy * 3 - (wy >> 4) + 2056;
  q[0] = Clamp(l);
  q[1] = Clamp(a >> 4);
  q[2] = Clamp(b);
}

// Undoes the offsets of PixelYccToLab: a = 128 and b = 96 leave x and z at the same f as y. The
// constant 2819328 is 128 × 22282 less 32768, so it removes the centre and rounds in one step.
// Gamma is applied after the matrix here, and before it in the other direction.
void PixelLabToYcc(const ColorTables& t, const uint8_t* gamma, const uint8_t* p, uint8_t* q) {
  const int a = p[1], b = p[2];
  const int y = t.t_of_lstar[p[0]];
  const int fy = (t.f_of_t[y] + 8) >> 4;
  const int x = t.t_of_f[Clamp(fy + ((a * 22282 - 2819328) >> 16))];
  const int z = t.t_of_f[Clamp(fy + 96 - b)];
  const Rgb c{MatrixRow(kFromXyz[0], x, y, z), MatrixRow(kFromXyz[1], x, y, z), MatrixRow(kFromXyz[2], x, y, z)};
  RgbToYcc(t, Gamma(gamma, c), q);
}

using PixelFn = void (*)(const ColorTables&, const uint8_t*, const uint8_t*, uint8_t*);

// Fetches the shared tables once per row rather than per pixel. The pixel function is a template
// argument, so the loop makes no call through a run-time pointer.
template <PixelFn F>
void Row(const uint8_t* gamma, const uint8_t* in, uint8_t* out, size_t pixels) {
  const ColorTables& t = SharedColorTables();
  for (size_t i = 0; i < pixels; ++i, in += 3, out += 3) F(t, gamma, in, out);
}

// Mode 2 is the scanner's: the level's kernel, picked once for the process.
void YccToRgbRow(const uint8_t*, const uint8_t* in, uint8_t* out, size_t pixels) {
  static const auto kernel = simd::ActiveKernels().ycc_to_rgb;
  kernel(in, out, pixels);
}

struct ModeRow {
  intptr_t mode;
  RowRoutine routine;
};
constexpr ModeRow kModes[] = {
    {kModeYccToLab, Row<PixelYccToLab>},       {kModeLabToYcc, Row<PixelLabToYcc>}, {kModeYccToRgb, YccToRgbRow},
    {kModeRgbToYcc, Row<PixelRgbToYcc>},       {kModeHslToRgb, Row<PixelHslToRgb>}, {kModeRgbToHsl, Row<PixelRgbToHsl>},
    {kModeSwapRedBlue, Row<PixelSwapRedBlue>},
};

}  // namespace

RowRoutine RoutineForMode(intptr_t mode) {
  for (const ModeRow& m : kModes)
    if (m.mode == mode) return m.routine;
  return nullptr;
}

// A negative gamma returns before the table is touched. Modes other than the two L*a*b* ones get
// the identity table, as does a gamma of exactly 1.0 (0x10000). With 0x20000, entry 128 for YCbCr
// to L*a*b* is 255 × (128/255)², or 64.
bool BuildGammaTable(intptr_t mode, intptr_t gamma_16_16, uint8_t table[256]) {
  if (gamma_16_16 < 0) return false;
  const double gamma = gamma_16_16 == 0 ? 2.2 : static_cast<double>(gamma_16_16) / 65536.0;
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    int entry = i;
    if (gamma_16_16 != 0x10000 && mode == kModeYccToLab) {
      entry = static_cast<int>(std::lround(255 * std::pow(v, gamma)));
    } else if (gamma_16_16 != 0x10000 && mode == kModeLabToYcc) {
      // The inverse power is very steep near black, so entries are held to 4 × i: at gamma 2.2
      // entry 1 would be about 20 and becomes 4.
      entry = std::min(static_cast<int>(std::lround(255 * std::pow(v, 1 / gamma))), 4 * i);
    }
    table[i] = Clamp(entry);
  }
  return true;
}

}  // namespace imaging::color

namespace imaging::simd {

// The null gamma is acceptable only because PixelYccToRgb ignores that argument; the L*a*b* pixel
// functions would read through it.
void YccToRgbScalar(const uint8_t* in, uint8_t* out, size_t pixels) {
  color::Row<color::PixelYccToRgb>(nullptr, in, out, pixels);
}

}  // namespace imaging::simd
