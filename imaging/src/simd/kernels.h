// The inner loops that have vector versions, one table per level. Every
// version computes exactly what the scalar one does; the scalar one is the
// reference that the tests hold the others to.
#pragma once
#include <cstddef>
#include <cstdint>

#include "simd/simd_level.h"

namespace imaging::simd {

struct Kernels {
  // Dequantisation and inverse DCT of one block into 8 × 8 samples: the
  // coefficients as decoded (each within 16 bits) and their pre-scaled
  // quantisers (each below 2^22), both in natural order. The coefficients
  // are left all zero, ready for the next block, in the level's own stores.
  void (*idct)(int32_t coef[64], const int32_t quant[64], uint8_t* out, size_t stride);
  // Y, Cb, Cr rows into interleaved pixels; chroma at full width ([0]) or
  // each sample used for two pixels ([1]). Writes exactly 3 × width bytes.
  void (*interleave3[2])(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t width);
  // Colour mode 2, YCbCr to RGB through the shared colour tables.
  void (*ycc_to_rgb)(const uint8_t* in, uint8_t* out, size_t pixels);
  // Realignment of `n` bytes, each between its two rows by its weight in
  // sixteenths (0-15): out[i] = (r[i] × (16 − w[i]) + s[i] × w[i]) >> 4.
  void (*blend_rows)(const uint8_t* r, const uint8_t* s, const uint8_t* w, uint8_t* out, size_t n);
};

// The kernels of `level`; a level the build has no code for gives the
// nearest lower one.
const Kernels& KernelsFor(Level level);
// The kernels of ActiveLevel().
const Kernels& ActiveKernels();

// The scalar versions, also used by the vector ones for the pixels past their
// last whole group.
void InverseDctScalar(int32_t coef[64], const int32_t quant[64], uint8_t* out, size_t stride);

// A coefficient times its pre-scaled quantiser, with 5 fraction bits, kept to
// ±2^20 so that the 32-bit transform cannot overflow (valid data stays far
// inside).
inline constexpr int32_t kCoefLimit = 1 << 20;
inline int32_t Dequantise(int32_t value, int32_t q) {
  const int64_t v = (int64_t{value} * q) >> 11;
  return static_cast<int32_t>(v < -kCoefLimit ? -kCoefLimit : v > kCoefLimit ? kCoefLimit : v);
}
void InterleaveScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t width);
void InterleaveHalfScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t width);
void YccToRgbScalar(const uint8_t* in, uint8_t* out, size_t pixels);
void BlendRowsScalar(const uint8_t* r, const uint8_t* s, const uint8_t* w, uint8_t* out, size_t n);

#if defined(__x86_64__)
extern const Kernels kSse2Kernels;
extern const Kernels kAvx2Kernels;
#endif

}  // namespace imaging::simd
