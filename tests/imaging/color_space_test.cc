// The colour-space transform: its shared tables and every mode against the
// formulas evaluated here in double precision, written out independently of
// the transform's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>

#include "color/color_tables.h"
#include "support/xform_support.h"
#include "xforms.h"

namespace {

using iptest::Bytes;
using iptest::Direct;
using iptest::Traits;

// The formulas, each table entry computed where it is used.
namespace ref {

// The conversion to int drops the fraction after limiting, so 254.9 gives 254. Callers that want
// rounding apply Round or floor first.
int Clamp(double v) { return int(std::clamp(v, 0.0, 255.0)); }
// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
int Round(double v) { return int(std::floor(v + 0.5)); }

int CrToRed(int i) { return Round(1.39946 * (i - 128)); }
int CbToBlue(int i) { return Round(1.77243 * (i - 128)); }
// The green terms stay in sixteenths, cut toward zero, so that their sum is rounded once. For i =
// 0 the product 704.98 becomes 704.
int CbToGreen16(int i) { return int(std::trunc(-0.344228 * 16 * (i - 128))); }
int CrToGreen16(int i) { return int(std::trunc(-0.717202 * 16 * (i - 128))); }
// The three weights used with this add up to about 1.0079, so greys come out slightly brighter: 77
// gives (373 + 727 + 140 + 8) / 16 = 78.
int Luma16(int i, double k) { return int(std::trunc(i * k * 16)); }
// Scaled differences of up to 4 either way count as no colour. With k = 1.77243, d = 7 scales to 4
// and gives 128, while d = 8 scales to 5 and gives 133.
int DiffToChroma(int d, double k) {
  int l = Round(d / k);
  if (std::abs(l) <= 4) l = 0;
  return Clamp(l + 128);
}
// The straight piece meets the cube root at the threshold, both about 0.2069, and keeps t = 0 at
// 0.1379 instead of 0.
double Lab(double t) { return t > 0.008856 ? std::cbrt(t) : 7.7867 * t + 0.13793103; }
// A formula of one byte, worked out once for every byte.
template <int (*F)(int)>
int Memo(int i) {
  // Each F has its own table, filled on the first call; the language makes that first fill safe
  // when several threads arrive together.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    for (int k = 0; k < 256; ++k) t[size_t(k)] = F(k);
    return t;
  }();
  // The index is not checked, so i must lie in 0 to 255. Callers pass octets or results of Clamp.
  return table[size_t(i)];
}

// L* runs from 0 to 100 and is stretched by 2.55 to fill an octet. i = 2 still takes the straight
// piece and gives 18; i = 255 gives 255.
int LstarOfT(int i) {
  const double t = i / 255.0;
  const double l = t > 0.008856 ? 116 * std::cbrt(t) - 16 : 903.3 * t;
  return int(std::clamp(l * 2.55, 0.0, 255.0) + 0.5);
}
// The result is in sixteenths of a level: i = 255 gives 4080 and i = 0 gives 563.
int FOfT(int i) { return int(Lab(i / 255.0) * 255 * 16 + 0.5); }
int TOfLstar(int i) { return int((i >= 8 ? 255 * std::pow((100.0 * i / 255 + 16) / 116, 3) : 0.1107052 * i) + 0.5); }
// Unlike its neighbours this one cuts the fraction off: i = 128 gives 32.25 and so 32.
int TOfF(int i) { return int(255 * std::pow(i / 255.0, 3)); }

// Channels in the order they lie in a row, whatever the colour space.
struct Px {
  int a, b, c;
  bool operator==(const Px&) const = default;
};

// Adding 8 before the floored division by 16 rounds the green sum to the nearest level. For 255,
// 128, 255 the sum is -1457, which gives -91 and a green of 164; red is limited to 255.
Px YccToRgb(int y, int cb, int cr) {
  return {Clamp(y + CrToRed(cr)), Clamp(y + std::floor((CbToGreen16(cb) + CrToGreen16(cr) + 8) / 16.0)),
          Clamp(y + CbToBlue(cb))};
}

Px RgbToYcc(int r, int g, int b) {
  // Luminance comes first because both chroma values are differences from the limited y. Grey 254
  // reaches 256, is limited to 255, and its difference of -1 falls in the dead zone, so chroma
  // stays 128.
  const int y = Clamp(std::floor(
      (Luma16(r, 0.3031589673913043) + Luma16(g, 0.5905694169960474) + Luma16(b, 0.11417675395256917) + 8) / 16.0));
  return {y, DiffToChroma(b - y, 1.77243), DiffToChroma(r - y, 1.39946)};
}

// The weights are fixed-point numbers in which 65536 stands for 1.
int Matrix(const double row[3], int a, int b, int c) {
  return Clamp(Round((row[0] * a + row[1] * b + row[2] * c) / 65536));
}

// The rows do not add up to exactly 65536: white, 255 in each channel, gives 256, 249 and 257
// before the limit.
const double kToXyz[3][3] = {{31828, 23233, 10750}, {14458, 45935, 3486}, {410, 4011, 61625}};
const double kFromXyz[3][3] = {{196558, -106018, -26473}, {-61383, 125598, 1808}, {4514, -15012, 75832}};

// Mode 0 raises to gamma and the other mode to 1 / gamma, there with at most four times the input
// so that the steep start of the curve stays bounded: at gamma 2.2, i = 1 would give 21 and is
// held to 4. Gamma 1 returns before that limit.
int GammaEntry(int mode, double gamma, int i) {
  if (gamma == 1.0) return i;
  if (mode == 0) return Round(255 * std::pow(i / 255.0, gamma));
  return std::min(Round(255 * std::pow(i / 255.0, 1 / gamma)), 4 * i);
}
// Gamma is passed in tenths, 22 for 2.2, so each curve is a plain function that fits both GammaFn
// and Memo.
template <int kMode, int kGammaTenths>
int Gamma(int i) {
  return GammaEntry(kMode, kGammaTenths / 10.0, i);
}
using GammaFn = int (*)(int);

Px YccToLab(int y, int cb, int cr, GammaFn gamma) {
  // One entry for each y from 210 to 255, so y - 210 stays inside. From y = 248 on the entry is
  // 255.
  static const int kRemap[] = {210, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 223, 224, 225, 226, 228,
                               230, 232, 233, 234, 235, 237, 238, 239, 240, 242, 243, 244, 245, 246, 247, 248,
                               249, 250, 251, 252, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255};
  const int dcb = std::abs(cb - 128), dcr = std::abs(cr - 128);
  int e = y >= 210 ? kRemap[y - 210] : y;
  // The brighter the pixel, the more chroma is discarded: up to 4 levels off neutral at 255, up to
  // 3 from 241, up to 2 from 61. For 250, 130, 126 the luminance becomes 255 and the trace of
  // colour goes.
  if (e == 255 && dcb < 5 && dcr < 5) {
    cb = cr = 128;
  } else if (e >= 241 && dcb < 4 && dcr < 4) {
    cb = cr = 128;
    e = 255;
  } else if (dcb < 3 && dcr < 3 && e >= 61) {
    cb = cr = 128;
    // The order of these two steps matters: the other way round, 225 would go to 240 and then on
    // to 250.
    if (e >= 231 && e < 241) e = 250;
    if (e >= 221 && e < 231) e = 240;
  }
  Px rgb = YccToRgb(e, cb, cr);
  rgb = {gamma(rgb.a), gamma(rgb.b), gamma(rgb.c)};
  const int x = Matrix(kToXyz[0], rgb.a, rgb.b, rgb.c);
  const int yy = Matrix(kToXyz[1], rgb.a, rgb.b, rgb.c);
  const int z = Matrix(kToXyz[2], rgb.a, rgb.b, rgb.c);
  int l = Memo<LstarOfT>(yy);
  // 1544 is 96 sixteenfold plus 8 for rounding, so equal yy and z give b = 96, the neutral value
  // that LabToYcc counts from.
  const int b = int(std::floor((Memo<FOfT>(yy) - Memo<FOfT>(z) + 1544) / 16.0));
  int w = Memo<FOfT>(x);
  // This has to precede a, which uses the changed w. For b = -3, l rises by 2 and w drops by 18; b
  // itself is limited to 0 at the end.
  if (b < 0) {
    l -= int(std::floor(b / 2.0));
    w += 6 * b;
  }
  // The factor is 3 - 1/16, and 2056 is 128 sixteenfold plus 8, so x equal to yy gives the neutral
  // 128.
  const int a = (w - Memo<FOfT>(yy)) * 3 - int(std::floor((w - Memo<FOfT>(yy)) / 16.0)) + 2056;
  return {Clamp(l), Clamp(std::floor(a / 16.0)), Clamp(b)};
}

Px LabToYcc(int l, int a, int b, GammaFn gamma) {
  const int y = Memo<TOfLstar>(l);
  const int fy = int(std::floor((Memo<FOfT>(y) + 8) / 16.0));
  // 22282 / 65536 is about 0.34, the reciprocal of the 3 - 1/16 in YccToLab. The constant includes
  // half a level for rounding: a = 128 leaves 0.5, which floors to 0.
  const int x = Memo<TOfF>(Clamp(fy + std::floor((a * 22282.0 - 2819328) / 65536)));
  const int z = Memo<TOfF>(Clamp(fy + 96 - b));
  const int r = gamma(Matrix(kFromXyz[0], x, y, z));
  const int g = gamma(Matrix(kFromXyz[1], x, y, z));
  const int bl = gamma(Matrix(kFromXyz[2], x, y, z));
  return RgbToYcc(r, g, bl);
}

Px HslToRgb(int lightness, int hue, int saturation) {
  const double l = 64.0 * lightness + 16, s = 64.0 * saturation;
  // Lightness and saturation are in sixty-fourths here. The factor 257/256 makes saturation 255
  // count as 65535/65536, practically full.
  const double m = s * l * (1 + 1 / 256.0) / 16384;
  const double m2 = lightness >= 128 ? l + s - m : l + m;
  const double m1 = 2 * l - m2;
  const int sector = 6 * hue / 256;
  double fraction = (6 * hue) % 256;
  // In odd sectors the middle channel falls instead of rising, so the fraction is mirrored. Hue 64
  // gives 384: sector 1, fraction 128, halfway.
  if (sector % 2) fraction = 256 - fraction;
  const double mid = (m2 - m1) * fraction / 256 + m1;
  const int lo = Clamp(Round(m1 / 64)), hi = Clamp(Round(m2 / 64)), md = Clamp(Round(mid / 64));
  const Px order[6] = {{hi, md, lo}, {md, hi, lo}, {lo, hi, md}, {lo, md, hi}, {md, lo, hi}, {hi, lo, md}};
  return order[sector];
}

}  // namespace ref

// Converts one row of pixels in `mode` with `gamma`.
Bytes ConvertRow(intptr_t mode, const Bytes& row, intptr_t gamma = 0, int bits = 24, WORD* result = nullptr) {
  // The row width follows from the data: 6 octets are 2 pixels at 24 bits and 6 at 8 bits.
  Direct x(XformColorSpace, Traits(int32_t(row.size() * 8 / size_t(bits)), bits), {mode, gamma});
  EXPECT_EQ(x.set_traits(), IP_DONE);
  EXPECT_EQ(x.set_args(), IP_DONE);
  EXPECT_EQ(x.Traits(), IP_DONE | IP_WANTS_INPUT);
  Bytes out;
  const WORD r = x.Convert(&row, &out);
  if (result != nullptr) *result = r;
  return out;
}

TEST(ColorTables, EntriesFollowTheirFormulas) {
  const imaging::color::ColorTables& t = imaging::color::SharedColorTables();
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    // Entries rounded to the nearest whole number are at most half a level off; the 1e-9 absorbs
    // the error of the double arithmetic.
    EXPECT_NEAR(t.cr_to_red[i], 1.39946 * (i - 128), 0.5 + 1e-9);
    EXPECT_NEAR(t.cb_to_blue[i], 1.77243 * (i - 128), 0.5 + 1e-9);
    EXPECT_NEAR(t.cb_to_green16[i], -0.344228 * 16 * (i - 128), 1);
    EXPECT_NEAR(t.cr_to_green16[i], -0.717202 * 16 * (i - 128), 1);
    EXPECT_NEAR(t.red_to_luma16[i], i * 0.3031589673913043 * 16, 1);
    EXPECT_NEAR(t.green_to_luma16[i], i * 0.5905694169960474 * 16, 1);
    EXPECT_NEAR(t.blue_to_luma16[i], i * 0.11417675395256917 * 16, 1);
    EXPECT_NEAR(t.lstar_of_t[i], ref::LstarOfT(i), 1);
    EXPECT_NEAR(t.f_of_t[i], ref::FOfT(i), 1);
    EXPECT_NEAR(t.t_of_lstar[i], ref::TOfLstar(i), 1);
    EXPECT_NEAR(t.t_of_f[i], ref::TOfF(i), 1);
  }
  // Differences of two octets run from -255 to 255, hence the offset of 255 into these tables.
  for (int d = -255; d <= 255; ++d) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(t.blue_diff_to_cb[d + 255], ref::DiffToChroma(d, 1.77243), 1);
    EXPECT_NEAR(t.red_diff_to_cr[d + 255], ref::DiffToChroma(d, 1.39946), 1);
  }
  // The ends of the L*a*b* tables.
  EXPECT_EQ(t.lstar_of_t[255], 255);
  EXPECT_EQ(t.f_of_t[255], 4080);
  EXPECT_EQ(t.t_of_lstar[255], 255);
  EXPECT_EQ(t.t_of_f[255], 255);
}

struct ModeCase {
  const char* name;
  intptr_t mode;
  // Fixed point with 16 fraction bits: 0x10000 is 1.0 and 0x1CCCD is 1.8. The cases with 0 expect
  // 2.2.
  intptr_t gamma;
  ref::Px (*expected)(int, int, int);
  bool circular_second;  // a hue, which wraps around
};

ref::Px Mode2(int y, int cb, int cr) {
  // Here the plain formula, not the tables' sixteenths.
  return {ref::Clamp(ref::Round(y + 1.39946 * (cr - 128))),
          ref::Clamp(ref::Round(y - 0.344228 * (cb - 128) - 0.717202 * (cr - 128))),
          ref::Clamp(ref::Round(y + 1.77243 * (cb - 128)))};
}
ref::Px Mode3(int r, int g, int b) { return ref::RgbToYcc(r, g, b); }
ref::Px Mode0(int y, int cb, int cr) { return ref::YccToLab(y, cb, cr, ref::Memo<ref::Gamma<0, 22>>); }
ref::Px Mode0Linear(int y, int cb, int cr) { return ref::YccToLab(y, cb, cr, ref::Gamma<0, 10>); }
ref::Px Mode1(int l, int a, int b) { return ref::LabToYcc(l, a, b, ref::Memo<ref::Gamma<1, 22>>); }
ref::Px Mode1Gamma18(int l, int a, int b) { return ref::LabToYcc(l, a, b, ref::Memo<ref::Gamma<1, 18>>); }
ref::Px Mode4(int l, int h, int s) { return ref::HslToRgb(l, h, s); }
ref::Px Mode5(int r, int g, int b) {
  const int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
  // Near-greys leave here, so d is at least 2 below. The sum then lies between 2 and 508, and
  // neither divisor can be 0.
  if (d <= 1) return {(max + min) / 2, 0, 0};
  const int sum = max + min;
  const double g_sum = sum < 256 ? sum : 510 - sum;
  double h = r == max ? (g - b) / (6.0 * d) : g == max ? (b - r) / (6.0 * d) + 1 / 3.0 : (r - g) / (6.0 * d) + 2 / 3.0;
  // A hue below red is negative before wrapping: -1/12 gives -21 and so 235. A hue that rounds up
  // to 256 becomes 0.
  return {sum / 2, ((ref::Round(h * 256) % 256) + 256) % 256, ref::Clamp(ref::Round(d * 255 / g_sum))};
}
ref::Px Mode100(int a, int b, int c) { return {c, b, a}; }

TEST(ColorSpace, EveryModeFollowsItsFormulasWithinOneLevel) {
  const ModeCase cases[] = {
      {"2 YCbCr to RGB", 2, 0, Mode2, false},
      {"3 RGB to YCbCr", 3, 0, Mode3, false},
      {"0 YCbCr to L*a*b*, gamma 2.2", 0, 0, Mode0, false},
      {"0 YCbCr to L*a*b*, gamma 1", 0, 0x10000, Mode0Linear, false},
      {"1 L*a*b* to YCbCr, gamma 2.2", 1, 0, Mode1, false},
      {"1 L*a*b* to YCbCr, gamma 1.8", 1, 0x1CCCD, Mode1Gamma18, false},
      {"4 HSL to RGB", 4, 0, Mode4, false},
      {"5 RGB to HSL", 5, 0, Mode5, true},
      {"100 swap red and blue", 100, 0, Mode100, false},
  };
  constexpr int kStep = 5;  // 0, 5, ... 255: 52 levels per channel
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    int worst = 0;
    for (int p0 = 0; p0 <= 255; p0 += kStep) {
      Bytes row;
      for (int p1 = 0; p1 <= 255; p1 += kStep)
        for (int p2 = 0; p2 <= 255; p2 += kStep) row.insert(row.end(), {uint8_t(p0), uint8_t(p1), uint8_t(p2)});
      const Bytes out = ConvertRow(c.mode, row, c.gamma);
      ASSERT_EQ(out.size(), row.size());
      for (size_t i = 0; i < row.size(); i += 3) {
        const ref::Px want = c.expected(row[i], row[i + 1], row[i + 2]);
        int d1 = std::abs(out[i + 1] - want.b);
        // Hues 255 and 0 are neighbours: the plain distance of 255 counts as 1.
        if (c.circular_second) d1 = std::min(d1, 256 - d1);
        const int d = std::max({std::abs(out[i] - want.a), d1, std::abs(out[i + 2] - want.c)});
        worst = std::max(worst, d);
        if (d > 1) {
          ADD_FAILURE() << "pixel " << int(row[i]) << "," << int(row[i + 1]) << "," << int(row[i + 2]) << " gave "
                        << int(out[i]) << "," << int(out[i + 1]) << "," << int(out[i + 2]) << " not " << want.a << ","
                        << want.b << "," << want.c;
          return;
        }
      }
    }
    EXPECT_LE(worst, 1);
  }
}

TEST(ColorSpace, EdgeCases) {
  struct Case {
    const char* name;
    intptr_t mode;
    Bytes in, out;
  };
  // These results must match exactly, without the one level of tolerance that the sweep grants.
  const Case cases[] = {
      {"mode 2 mid grey stays", 2, {128, 128, 128}, {128, 128, 128}},
      {"mode 2 red limited to 255", 2, {255, 128, 255}, {255, 164, 255}},
      {"mode 3 greys are neutral",
       3,
       {0, 0, 0, 77, 77, 77, 128, 128, 128, 254, 254, 254},
       {0, 128, 128, 78, 128, 128, 129, 128, 128, 255, 128, 128}},
      {"mode 5 pure red", 5, {255, 0, 0}, {127, 0, 255}},
      {"mode 5 near grey has no hue", 5, {100, 101, 100}, {100, 0, 0}},
      {"mode 4 grey", 4, {128, 77, 0}, {128, 128, 128}},
      {"mode 100 swaps", 100, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"mode 0 near white loses its trace of colour", 0, {250, 130, 126}, {253, 134, 94}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertRow(c.mode, c.in), c.out);
  }
}

TEST(ColorSpace, NarrowRowsPassAndBadTraitsOrModesFail) {
  const Bytes grey = {0, 17, 128, 255, 3};
  // Mode 7 is among them on purpose: at 8 bits the row passes through unchanged, while at 24 bits
  // the same mode is refused below.
  for (intptr_t mode : {0, 1, 2, 3, 4, 5, 7, 100}) {
    SCOPED_TRACE(mode);
    WORD r = 0;
    EXPECT_EQ(ConvertRow(mode, grey, 0, 8, &r), grey);
    EXPECT_EQ(r, IP_WANTS_INPUT | IP_ROW_CONSUMED | IP_ROW_PRODUCED);
  }
  WORD r = 0;
  EXPECT_TRUE(ConvertRow(7, {1, 2, 3}, 0, 24, &r).empty());
  EXPECT_EQ(r, IP_FATAL_ERROR);

  for (const IpTraits& t : {Traits(4, 32), Traits(0, 24), Traits(-3, 8), Traits(4, 0)}) {
    Direct x(XformColorSpace, t, {2});
    EXPECT_EQ(x.set_traits(), IP_FATAL_ERROR);
  }
  // The value is -1.0 in fixed point. The traits are fine, so the refusal has to come from the
  // arguments.
  Direct negative_gamma(XformColorSpace, Traits(1, 24), {0, -65536});
  EXPECT_EQ(negative_gamma.set_args(), IP_FATAL_ERROR);
}

TEST(ColorSpace, RowsNeedRoomAndEndWithTheInput) {
  Direct x(XformColorSpace, Traits(2, 24), {2});
  ASSERT_EQ(x.Traits(), IP_DONE | IP_WANTS_INPUT);
  const Bytes row = {128, 128, 128, 0, 128, 128};
  Bytes out;
  EXPECT_EQ(x.Convert(&row, &out, 5), IP_FATAL_ERROR);  // no room for the row
  const Bytes part(row.begin(), row.begin() + 5);
  EXPECT_EQ(x.Convert(&part, &out), IP_FATAL_ERROR);  // less than a row
  // The same instance still converts a proper row after both refusals.
  DWORD used = 0;
  EXPECT_EQ(x.Convert(&row, &out, 6, &used), IP_WANTS_INPUT | IP_ROW_CONSUMED | IP_ROW_PRODUCED);
  EXPECT_EQ(used, 6u);
  EXPECT_EQ(out, Bytes({128, 128, 128, 0, 0, 0}));
  EXPECT_EQ(x.Convert(nullptr, &out), IP_DONE);
  EXPECT_EQ(out.size(), 6u);
}

// Instances opened at once on many threads share one set of tables.
TEST(ColorSpace, ThreadsOpeningAtOnceGetTheSameResults) {
  Bytes row;
  for (int i = 0; i < 300; ++i) row.insert(row.end(), {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29)});
  const Bytes expected = ConvertRow(0, row);
  std::vector<Bytes> results(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the vector is not resized meanwhile, so the references
  // stay valid; row is just read.
  for (auto& result : results) threads.emplace_back([&row, &result] { result = ConvertRow(0, row); });
  for (auto& t : threads) t.join();
  for (const Bytes& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
