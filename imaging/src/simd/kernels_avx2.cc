// The AVX2 kernels, compiled for AVX2 on their own and used only when the CPU
// reports it.
#if defined(__x86_64__)
#include "simd/vector_ops.h"

namespace imaging::simd {
namespace {

using V = Avx2;
using R = V::R;

SIMD_INLINE void Transpose8(R r[8]) {
  Transpose4<V>(r[0], r[1], r[2], r[3]);
  Transpose4<V>(r[4], r[5], r[6], r[7]);
  R t[8];
  for (int i = 0; i < 4; ++i) {
    t[i] = _mm256_permute2x128_si256(r[i], r[4 + i], 0x20);
    t[4 + i] = _mm256_permute2x128_si256(r[i], r[4 + i], 0x31);
  }
  for (int i = 0; i < 8; ++i) r[i] = t[i];
}

// The largest dequantised AC term (the DC term is never multiplied) for
// which every product of both passes fits 32 bits: a pass takes each
// output from its inputs with a gain below 11.4, plus less than 3 of
// rounding, and multiplies sums of at most four inputs by at most 11585
// (or two by 21407), so the second pass's products stay below
// 4 × (11.4 × 4000 + 3) × 11585 + 4096 < 2^31. Real pages keep almost
// every block below it.
constexpr int32_t kSmallTerm = 4000;

SIMD_INLINE bool SmallTerms(const R r[8]) {
  R most = _mm256_blend_epi32(_mm256_abs_epi32(r[0]), V::Zero(), 1);
  for (int y = 1; y < 8; ++y) most = _mm256_max_epu32(most, _mm256_abs_epi32(r[y]));
  const R over = _mm256_cmpgt_epi32(most, V::Set32(kSmallTerm));
  return _mm256_testz_si256(over, over) != 0;
}

template <bool kSmall>
SIMD_INLINE void Passes(R r[8]) {
  Pass<V, kSmall>(r, r);
  Transpose8(r);
  Pass<V, kSmall>(r, r);
}

// One row of the block per register, all eight columns at once. The row
// pass leaves one column per register; the columns are turned into rows as
// bytes, which takes fewer steps than a transpose of 32-bit lanes.
void Idct(int32_t coef[64], const int32_t quant[64], uint8_t* out, size_t stride) {
  R r[8];
  for (int y = 0; y < 8; ++y) r[y] = Dequant<V>(V::Load(coef + 8 * y), V::Load(quant + 8 * y));
  for (int y = 0; y < 8; ++y) V::Store(coef + 8 * y, V::Zero());
  if (SmallTerms(r)) {
    Passes<true>(r);
  } else {
    Passes<false>(r);
  }
  // Byte 4c + y of each half: column c (0-3, or 4-7 in `right`), row y
  // (0-3 in the low half, 4-7 in the high one).
  const R left = V::PackU16(V::PackS32(Level<V>(r[0]), Level<V>(r[1])), V::PackS32(Level<V>(r[2]), Level<V>(r[3])));
  const R right = V::PackU16(V::PackS32(Level<V>(r[4]), Level<V>(r[5])), V::PackS32(Level<V>(r[6]), Level<V>(r[7])));
  static constexpr std::array<uint8_t, 16> kRowMajor = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  const R l = V::PickBytes(left, kRowMajor), rt = V::PickBytes(right, kRowMajor);
  // Rows 0, 1 (low half) and 4, 5 (high half); then rows 2, 3 and 6, 7.
  const R rows[2] = {V::UnpackLo32(l, rt), V::UnpackHi32(l, rt)};
  for (int i = 0; i < 2; ++i) {
    const __m128i low = _mm256_castsi256_si128(rows[i]), high = _mm256_extracti128_si256(rows[i], 1);
    uint8_t* o = out + size_t(2 * i) * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + stride), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 4 * stride), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 5 * stride), _mm_unpackhi_epi64(high, high));
  }
}

}  // namespace

const Kernels kAvx2Kernels = {
    Idct,
    {InterleaveRow<V, false>, InterleaveRow<V, true>},
    YccToRgbRow<V>,
    BlendRows<V>,
};

}  // namespace imaging::simd
#endif
