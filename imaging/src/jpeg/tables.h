// Constant tables of baseline JPEG: the zigzag order and the example tables of
// the JPEG standard's Annex K, which the compact header implies.
#pragma once
#include <cstdint>

namespace imaging::jpeg {

// Zigzag index to natural (row-major) index, with 16 spare entries so that a
// run past the last coefficient still lands inside the table.
extern const uint8_t kNaturalOrder[64 + 16];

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
