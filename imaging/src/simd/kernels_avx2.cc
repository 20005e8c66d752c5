// The AVX2 kernels, compiled for AVX2 on their own and used only when the CPU
// reports it.
#if defined(__x86_64__)
#include <cstring>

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

// One row of the block per register, all eight columns at once.
void Idct(int32_t coef[64], const int32_t quant[64], uint8_t* out, size_t stride) {
  R r[8];
  for (int y = 0; y < 8; ++y) r[y] = Dequant<V>(V::Load(coef + 8 * y), V::Load(quant + 8 * y));
  for (int y = 0; y < 8; ++y) V::Store(coef + 8 * y, V::Zero());
  Pass<V>(r, r);
  Transpose8(r);
  Pass<V>(r, r);
  Transpose8(r);
  const R order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (int y = 0; y < 8; y += 4) {
    const R low = V::PackS32(Level<V>(r[y]), Level<V>(r[y + 1]));
    const R high = V::PackS32(Level<V>(r[y + 2]), Level<V>(r[y + 3]));
    // Each 64-bit element is now one row of 8 samples.
    const R bytes = _mm256_permutevar8x32_epi32(V::PackU16(low, high), order);
    alignas(32) uint8_t rows[32];
    V::Store(rows, bytes);
    for (int k = 0; k < 4; ++k) std::memcpy(out + size_t(y + k) * stride, rows + 8 * k, 8);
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
