// The colour transform's process-wide tables and constant data. The tables
// are built once, on first use, and shared by every instance.
#pragma once
#include <cstdint>

namespace imaging::color {

struct ColorTables {
  // YCbCr to RGB.
  int16_t cr_to_red[256];
  int16_t cb_to_blue[256];
  int16_t cb_to_green16[256];  // × 16
  int16_t cr_to_green16[256];  // × 16
  // RGB to YCbCr.
  int16_t red_to_luma16[256];  // × 16
  int16_t green_to_luma16[256];
  int16_t blue_to_luma16[256];
  // Indexed by difference + 255. A difference can reach ±255 only in
  // principle; the extra entry keeps that index inside the table.
  uint8_t blue_diff_to_cb[511];
  uint8_t red_diff_to_cr[511];
  // CIE L*a*b*.
  uint8_t lstar_of_t[256];
  int16_t f_of_t[256];  // × 4080
  uint8_t t_of_lstar[256];
  uint8_t t_of_f[256];
};

// Built on the first call, thread-safely.
const ColorTables& SharedColorTables();

// 16.16 matrices applied to (R, G, B) and to (X, Y, Z).
extern const int32_t kToXyz[3][3];
extern const int32_t kFromXyz[3][3];
// Lightness remap of YCbCr to L*a*b* for Y from 210 to 255.
inline constexpr int kRemapFirst = 210;
extern const uint8_t kLightnessRemap[256 - kRemapFirst];

}  // namespace imaging::color
