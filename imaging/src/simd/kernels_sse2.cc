// The SSE2 kernels: the x86-64 baseline, so every 64-bit x86 CPU runs them.
#if defined(__x86_64__)
#include "simd/vector_ops.h"

namespace imaging::simd {
namespace {

using V = Sse2;
using R = V::R;

// Columns 0-3 and 4-7 of the block in separate registers.
void Idct(int32_t coef[64], const int32_t quant[64], uint8_t* out, size_t stride) {
  R lo[8], hi[8];
  for (int y = 0; y < 8; ++y) {
    lo[y] = Dequant<V>(V::Load(coef + 8 * y), V::Load(quant + 8 * y));
    hi[y] = Dequant<V>(V::Load(coef + 8 * y + 4), V::Load(quant + 8 * y + 4));
  }
  for (int y = 0; y < 16; ++y) V::Store(coef + 4 * y, V::Zero());
  Pass<V>(lo, lo);
  Pass<V>(hi, hi);
  // Rows become columns: a holds rows 0-3 of every column, b rows 4-7.
  Transpose4<V>(lo[0], lo[1], lo[2], lo[3]);
  Transpose4<V>(lo[4], lo[5], lo[6], lo[7]);
  Transpose4<V>(hi[0], hi[1], hi[2], hi[3]);
  Transpose4<V>(hi[4], hi[5], hi[6], hi[7]);
  R a[8] = {lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]};
  R b[8] = {lo[4], lo[5], lo[6], lo[7], hi[4], hi[5], hi[6], hi[7]};
  Pass<V>(a, a);
  Pass<V>(b, b);
  Transpose4<V>(a[0], a[1], a[2], a[3]);
  Transpose4<V>(a[4], a[5], a[6], a[7]);
  Transpose4<V>(b[0], b[1], b[2], b[3]);
  Transpose4<V>(b[4], b[5], b[6], b[7]);
  R rows[8];
  for (int y = 0; y < 4; ++y) {
    rows[y] = V::PackS32(Level<V>(a[y]), Level<V>(a[4 + y]));
    rows[4 + y] = V::PackS32(Level<V>(b[y]), Level<V>(b[4 + y]));
  }
  for (int y = 0; y < 8; y += 2, out += 2 * stride) {
    const R bytes = V::PackU16(rows[y], rows[y + 1]);
    _mm_storel_epi64(reinterpret_cast<R*>(out), bytes);
    _mm_storel_epi64(reinterpret_cast<R*>(out + stride), _mm_srli_si128(bytes, 8));
  }
}

}  // namespace

const Kernels kSse2Kernels = {
    Idct,
    {InterleaveRow<V, false>, InterleaveRow<V, true>},
    YccToRgbRow<V>,
    BlendRows<V>,
};

}  // namespace imaging::simd
#endif
