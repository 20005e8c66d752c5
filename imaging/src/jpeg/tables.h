// Constant tables of baseline JPEG: the zigzag order and the example tables of
// the JPEG standard's Annex K, which the compact header implies.
#pragma once
#include <cstdint>

namespace imaging::jpeg {

// Zigzag index to natural (row-major) index.
inline constexpr uint8_t kNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct StandardHuffman {
  uint8_t counts[16];
  const uint8_t* symbols;
};
extern const StandardHuffman kLuminanceDc, kChrominanceDc, kLuminanceAc, kChrominanceAc;
// The luminance AC symbols with the code-length counts that strict-block
// streams use.
extern const StandardHuffman kStrictLuminanceAc;

// Annex K quantisation tables in natural order.
extern const uint8_t kLuminanceQuant[64];
extern const uint8_t kChrominanceQuant[64];

}  // namespace imaging::jpeg
