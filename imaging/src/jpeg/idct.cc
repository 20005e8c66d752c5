// The AAN fast inverse DCT in 32-bit fixed point. Coefficients arrive
// dequantised with the AAN scale factors folded in and 5 fraction bits, so a
// block needs only 5 multiplications per row or column.
#include <algorithm>

#include "jpeg/decoder.h"
#include "simd/kernels.h"

namespace imaging::jpeg {
namespace {

// Multipliers in units of 1/8192.
constexpr int32_t kSqrt2 = 11585;
constexpr int32_t k0_765 = 6270;
constexpr int32_t k1_082 = 8867;
constexpr int32_t k2_613 = 21407;

// Products in 64 bits, rounded before the shift.
inline int32_t Mul(int32_t x, int32_t c) { return static_cast<int32_t>((int64_t{x} * c + 4096) >> 13); }

// Level shift by 128 with rounding, limited to a sample.
inline uint8_t Sample(int32_t a) { return static_cast<uint8_t>(std::clamp((a + 4112) >> 5, 0, 255)); }

// One 8-point pass; `s` is the distance between inputs.
inline void Pass(const int32_t* in, int s, int32_t out[8]) {
  // Even part.
  const int32_t e10 = in[0] + in[4 * s];
  const int32_t e11 = in[0] - in[4 * s];
  const int32_t e13 = in[2 * s] + in[6 * s];
  const int32_t e12 = Mul(in[2 * s] - in[6 * s], kSqrt2) - e13;
  const int32_t t0 = e10 + e13;
  const int32_t t3 = e10 - e13;
  const int32_t t1 = e11 + e12;
  const int32_t t2 = e11 - e12;
  // Odd part.
  const int32_t z13 = in[5 * s] + in[3 * s];
  const int32_t z10 = in[5 * s] - in[3 * s];
  const int32_t z11 = in[1 * s] + in[7 * s];
  const int32_t z12 = in[1 * s] - in[7 * s];
  const int32_t t7 = z11 + z13;
  const int32_t o11 = Mul(z11 - z13, kSqrt2);
  const int32_t z5 = Mul(z12 - z10, k0_765);
  const int32_t o10 = -Mul(z10, k2_613) - z5;
  const int32_t o12 = Mul(z12, k1_082) + z5;
  const int32_t t6 = o12 - t7;
  const int32_t t5 = o11 - t6;
  const int32_t t4 = o10 + t5;
  out[0] = t0 + t7;
  out[7] = t0 - t7;
  out[1] = t1 + t6;
  out[6] = t1 - t6;
  out[2] = t2 + t5;
  out[5] = t2 - t5;
  out[4] = t3 + t4;
  out[3] = t3 - t4;
}

}  // namespace
}  // namespace imaging::jpeg

namespace imaging::simd {

void InverseDctScalar(int32_t raw[64], const int32_t quant[64], uint8_t* out, size_t stride) {
  int32_t coef[64];
  for (int i = 0; i < 64; ++i) {
    coef[i] = Dequantise(raw[i], quant[i]);
    raw[i] = 0;
  }
  int32_t ws[64];
  // Columns first; a column with no AC terms is its DC value throughout.
  for (int x = 0; x < 8; ++x) {
    const int32_t* c = coef + x;
    if ((c[8] | c[16] | c[24] | c[32] | c[40] | c[48] | c[56]) == 0) {
      for (int y = 0; y < 8; ++y) ws[y * 8 + x] = c[0];
      continue;
    }
    int32_t col[8];
    jpeg::Pass(c, 8, col);
    for (int y = 0; y < 8; ++y) ws[y * 8 + x] = col[y];
  }
  for (int y = 0; y < 8; ++y, out += stride) {
    const int32_t* r = ws + y * 8;
    if ((r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7]) == 0) {
      std::fill(out, out + 8, jpeg::Sample(r[0]));
      continue;
    }
    int32_t row[8];
    jpeg::Pass(r, 1, row);
    for (int x = 0; x < 8; ++x) out[x] = jpeg::Sample(row[x]);
  }
}

}  // namespace imaging::simd

namespace imaging::jpeg {

void FillDc(int32_t dc, uint8_t* out, size_t stride) {
  const uint8_t v = Sample(dc);
  for (int y = 0; y < 8; ++y, out += stride) std::fill(out, out + 8, v);
}

}  // namespace imaging::jpeg
