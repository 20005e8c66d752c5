/*
 * Computes the lookup tables that replace floating-point work in the per-pixel conversions, and
 * holds the fixed matrices and lightness remap. All tables are filled in a single pass on first
 * use and are read-only afterwards. Their scales differ, so a reader has to shift or offset to
 * match each one.
 */
#include "color/color_tables.h"

#include <algorithm>
#include <cmath>

namespace imaging::color {
namespace {

constexpr double kCrRed = 1.39946;
constexpr double kCbBlue = 1.77243;
constexpr double kCbGreen = -0.344228;
constexpr double kCrGreen = -0.717202;
constexpr double kRedLuma = 0.3031589673913043;
constexpr double kGreenLuma = 0.5905694169960474;
constexpr double kBlueLuma = 0.11417675395256917;
// Below this, CIE lightness and its f(t) are linear in t.
constexpr double kLabKnee = 0.008856;

// Halves go up for negative values too (-2.5 becomes -2), whereas Truncated drops the fraction
// towards zero.
int16_t Rounded(double v) { return static_cast<int16_t>(std::floor(v + 0.5)); }
int16_t Truncated(double v) { return static_cast<int16_t>(std::trunc(v)); }
// Drops the fraction after limiting, so a caller that wants rounding adds 0.5 first.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Chroma from a colour difference, with differences of up to four levels
// snapped to neutral.
void BuildDifferenceTable(uint8_t* table, double scale) {
  for (int i = 0; i < 511; ++i) {
    int l = static_cast<int>(std::floor((i - 255) / scale + 0.5));
    // In the blue table a difference of 7 gives 4 and is stored as 128, while 8 gives 5 and is
    // stored as 133; the values between never occur.
    if (l >= -4 && l <= 4) l = 0;
    table[i] = static_cast<uint8_t>(std::clamp(l + 128, 0, 255));
  }
}

ColorTables Build() {
  ColorTables t{};
  for (int i = 0; i < 256; ++i) {
    const int c = i - 128;
    t.cr_to_red[i] = Rounded(kCrRed * c);
    t.cb_to_blue[i] = Rounded(kCbBlue * c);
    t.cb_to_green16[i] = Truncated(kCbGreen * 16 * c);
    t.cr_to_green16[i] = Truncated(kCrGreen * 16 * c);
    t.red_to_luma16[i] = Truncated(i * kRedLuma * 16);
    t.green_to_luma16[i] = Truncated(i * kGreenLuma * 16);
    t.blue_to_luma16[i] = Truncated(i * kBlueLuma * 16);

    const double v = i / 255.0;
    // Only entries 0 to 2 fall below the knee, since 3/255 is already 0.0118. The factor 2.55
    // stretches lightness from 0-100 to a byte.
    const double lstar = v > kLabKnee ? 116 * std::cbrt(v) - 16 : 903.3 * v;
    t.lstar_of_t[i] = static_cast<uint8_t>(std::clamp(lstar * 2.55, 0.0, 255.0) + 0.5);
    const double f = v > kLabKnee ? std::cbrt(v) : 7.7867 * v + 0.13793103;
    t.f_of_t[i] = static_cast<int16_t>(f * 255 * 16 + 0.5);
    const double from_lstar = i >= 8 ? 255 * std::pow((100.0 * i / 255 + 16) / 116, 3) : 0.1107052 * i;
    t.t_of_lstar[i] = Byte(from_lstar + 0.5);
    // Indexed by f × 255, not by the × 4080 that f_of_t holds, so values from that table must be
    // divided by 16 before the lookup.
    t.t_of_f[i] = Byte(255 * v * v * v);
  }
  BuildDifferenceTable(t.blue_diff_to_cb, kCbBlue);
  BuildDifferenceTable(t.red_diff_to_cr, kCrRed);
  return t;
}

}  // namespace

const ColorTables& SharedColorTables() {
  static const ColorTables tables = Build();
  return tables;
}

// The first and third rows of kToXyz sum to slightly more than 65536, so white overshoots 255 and
// relies on the limit applied after the multiplication.
const int32_t kToXyz[3][3] = {{31828, 23233, 10750}, {14458, 45935, 3486}, {410, 4011, 61625}};
const int32_t kFromXyz[3][3] = {{196558, -106018, -26473}, {-61383, 125598, 1808}, {4514, -15012, 75832}};

// Indexed by Y - kRemapFirst. The size follows from that constant, so lowering it without adding
// values would leave zeros at the end and turn the lightest pixels black.
const uint8_t kLightnessRemap[256 - kRemapFirst] = {
    210, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 223, 224, 225, 226, 228,  // 210-225
    230, 232, 233, 234, 235, 237, 238, 239, 240, 242, 243, 244, 245, 246, 247, 248,  // 226-241
    249, 250, 251, 252, 253, 254,                                                    // 242-247
    255, 255, 255, 255, 255, 255, 255, 255,                                          // 248-255
};

}  // namespace imaging::color
