// The vector kernels written once over a register type: Sse2 (128 bits) and
// Avx2 (256 bits, two independent 128-bit halves for every byte shuffle).
// Included only by the file of each level, which compiles it for that
// instruction set; the anonymous namespace keeps each copy to its own file,
// so the linker can never pick an AVX2 body for the SSE2 table.
#pragma once
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "simd/kernels.h"

// The kernels' helpers must inline into them: a call per pass or transpose
// would spill every register through memory.
#define SIMD_INLINE [[gnu::always_inline]] inline

namespace imaging::simd {
namespace {

struct Sse2 {
  using R = __m128i;
  static constexpr int kLanes32 = 4;
  // 16-pixel groups side by side in one register.
  static constexpr int kGroups = 1;
  static R Load(const void* p) { return _mm_loadu_si128(static_cast<const R*>(p)); }
  static void Store(void* p, R v) { _mm_storeu_si128(static_cast<R*>(p), v); }
  static R Zero() { return _mm_setzero_si128(); }
  static R Set32(int32_t v) { return _mm_set1_epi32(v); }
  static R Set16(int16_t v) { return _mm_set1_epi16(v); }
  static R Add32(R a, R b) { return _mm_add_epi32(a, b); }
  static R Sub32(R a, R b) { return _mm_sub_epi32(a, b); }
  template <int N>
  static R Sra32(R a) { return _mm_srai_epi32(a, N); }
  static R And(R a, R b) { return _mm_and_si128(a, b); }
  static R Xor(R a, R b) { return _mm_xor_si128(a, b); }
  static R Madd16(R a, R b) { return _mm_madd_epi16(a, b); }
  static R Min32(R a, R b) {
    const R a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, b), _mm_andnot_si128(a_greater, a));
  }
  static R Max32(R a, R b) {
    const R a_greater = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_greater, a), _mm_andnot_si128(a_greater, b));
  }
  static R Add16(R a, R b) { return _mm_add_epi16(a, b); }
  static R Sub16(R a, R b) { return _mm_sub_epi16(a, b); }
  static R Max16(R a, R b) { return _mm_max_epi16(a, b); }
  static R MulHi16(R a, R b) { return _mm_mulhi_epi16(a, b); }
  static R MulLo16(R a, R b) { return _mm_mullo_epi16(a, b); }
  static R Greater16(R a, R b) { return _mm_cmpgt_epi16(a, b); }
  template <int N>
  static R Sra16(R a) { return _mm_srai_epi16(a, N); }
  template <int N>
  static R Srl16(R a) { return _mm_srli_epi16(a, N); }
  template <int N>
  static R Sll16(R a) { return _mm_slli_epi16(a, N); }
  static R PackS32(R a, R b) { return _mm_packs_epi32(a, b); }
  static R PackU16(R a, R b) { return _mm_packus_epi16(a, b); }
  static R UnpackLo8(R a, R b) { return _mm_unpacklo_epi8(a, b); }
  static R UnpackHi8(R a, R b) { return _mm_unpackhi_epi8(a, b); }
  static R UnpackLo32(R a, R b) { return _mm_unpacklo_epi32(a, b); }
  static R UnpackHi32(R a, R b) { return _mm_unpackhi_epi32(a, b); }
  static R UnpackLo64(R a, R b) { return _mm_unpacklo_epi64(a, b); }
  static R UnpackHi64(R a, R b) { return _mm_unpackhi_epi64(a, b); }
  template <int N>
  static R BytesLeft(R a) { return _mm_slli_si128(a, N); }
  template <int N>
  static R BytesRight(R a) { return _mm_srli_si128(a, N); }
  // 16 consecutive bytes per group.
  static R LoadGroups(const uint8_t* p, size_t /*group_stride*/) { return Load(p); }
  static void StoreGroups(uint8_t* p, size_t /*group_stride*/, R v) { Store(p, v); }
  // 8 bytes per group, each byte doubled.
  static R LoadDoubled(const uint8_t* p, size_t /*group_stride*/) {
    const R v = _mm_loadl_epi64(reinterpret_cast<const R*>(p));
    return _mm_unpacklo_epi8(v, v);
  }
};

#if defined(__AVX2__)
struct Avx2 {
  using R = __m256i;
  static constexpr int kLanes32 = 8;
  static constexpr int kGroups = 2;
  static R Load(const void* p) { return _mm256_loadu_si256(static_cast<const R*>(p)); }
  static void Store(void* p, R v) { _mm256_storeu_si256(static_cast<R*>(p), v); }
  static R Zero() { return _mm256_setzero_si256(); }
  static R Set32(int32_t v) { return _mm256_set1_epi32(v); }
  static R Set16(int16_t v) { return _mm256_set1_epi16(v); }
  static R Add32(R a, R b) { return _mm256_add_epi32(a, b); }
  static R Sub32(R a, R b) { return _mm256_sub_epi32(a, b); }
  template <int N>
  static R Sra32(R a) { return _mm256_srai_epi32(a, N); }
  static R And(R a, R b) { return _mm256_and_si256(a, b); }
  static R Xor(R a, R b) { return _mm256_xor_si256(a, b); }
  static R Madd16(R a, R b) { return _mm256_madd_epi16(a, b); }
  static R Min32(R a, R b) { return _mm256_min_epi32(a, b); }
  static R Max32(R a, R b) { return _mm256_max_epi32(a, b); }
  static R Add16(R a, R b) { return _mm256_add_epi16(a, b); }
  static R Sub16(R a, R b) { return _mm256_sub_epi16(a, b); }
  static R Max16(R a, R b) { return _mm256_max_epi16(a, b); }
  static R MulHi16(R a, R b) { return _mm256_mulhi_epi16(a, b); }
  static R MulLo16(R a, R b) { return _mm256_mullo_epi16(a, b); }
  static R Greater16(R a, R b) { return _mm256_cmpgt_epi16(a, b); }
  template <int N>
  static R Sra16(R a) { return _mm256_srai_epi16(a, N); }
  template <int N>
  static R Srl16(R a) { return _mm256_srli_epi16(a, N); }
  template <int N>
  static R Sll16(R a) { return _mm256_slli_epi16(a, N); }
  static R PackS32(R a, R b) { return _mm256_packs_epi32(a, b); }
  static R PackU16(R a, R b) { return _mm256_packus_epi16(a, b); }
  static R UnpackLo8(R a, R b) { return _mm256_unpacklo_epi8(a, b); }
  static R UnpackHi8(R a, R b) { return _mm256_unpackhi_epi8(a, b); }
  static R UnpackLo32(R a, R b) { return _mm256_unpacklo_epi32(a, b); }
  static R UnpackHi32(R a, R b) { return _mm256_unpackhi_epi32(a, b); }
  static R UnpackLo64(R a, R b) { return _mm256_unpacklo_epi64(a, b); }
  static R UnpackHi64(R a, R b) { return _mm256_unpackhi_epi64(a, b); }
  template <int N>
  static R BytesLeft(R a) { return _mm256_bslli_epi128(a, N); }
  template <int N>
  static R BytesRight(R a) { return _mm256_bsrli_epi128(a, N); }
  static R LoadGroups(const uint8_t* p, size_t group_stride) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + group_stride));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  static void StoreGroups(uint8_t* p, size_t group_stride, R v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + group_stride), _mm256_extracti128_si256(v, 1));
  }
  static R LoadDoubled(const uint8_t* p, size_t group_stride) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + group_stride));
    const R v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    return _mm256_unpacklo_epi8(v, v);
  }
  // Bytes of `a` picked within each 128-bit half by the same 16 indexes;
  // an index with its top bit set gives 0.
  static R PickBytes(R a, const std::array<uint8_t, 16>& index) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index.data()));
    return _mm256_shuffle_epi8(a, _mm256_broadcastsi128_si256(m));
  }
  static R Or(R a, R b) { return _mm256_or_si256(a, b); }
  static R MulLo32(R a, R b) { return _mm256_mullo_epi32(a, b); }
};
#endif

// ---- Inverse DCT -----------------------------------------------------------

// (x × c + 4096) >> 13 as the scalar code computes it in 64 bits, from 16-bit
// products: x = xh × 8192 + xl with 0 <= xl < 8192, so the result is
// xh × c + ((xl × c + 4096) >> 13). xh fits 16 bits because every value the
// transform multiplies stays below 2^26 for coefficients within ±2^20.
// With kSmall the caller knows that x × c fits 32 bits: one 32-bit product.
template <class V, bool kSmall>
SIMD_INLINE typename V::R Mul(typename V::R x, typename V::R c) {
  if constexpr (kSmall) {
    return V::template Sra32<13>(V::Add32(V::MulLo32(x, c), V::Set32(4096)));
  } else {
    const auto high = V::Madd16(V::template Sra32<13>(x), c);
    const auto low = V::Madd16(V::And(x, V::Set32(8191)), c);
    return V::Add32(high, V::template Sra32<13>(V::Add32(low, V::Set32(4096))));
  }
}

// (v × q) >> 11 limited to ±2^20, as Dequantise computes it in 64 bits, from
// 16-bit products: q = qh × 2048 + ql with 0 <= ql < 2048 gives
// v × qh + ((v × ql) >> 11). v fits 16 bits and qh (below 2^11) too.
template <class V>
SIMD_INLINE typename V::R Dequant(typename V::R v, typename V::R q) {
  const auto high = V::Madd16(v, V::template Sra32<11>(q));
  const auto low = V::Madd16(v, V::And(q, V::Set32(2047)));
  const auto r = V::Add32(high, V::template Sra32<11>(low));
  return V::Max32(V::Min32(r, V::Set32(kCoefLimit)), V::Set32(-kCoefLimit));
}

// One 8-point pass over as many columns as a register holds, in the scalar
// pass's order of operations; kSmall as for Mul.
template <class V, bool kSmall = false>
SIMD_INLINE void Pass(const typename V::R* in, typename V::R* out) {
  using R = typename V::R;
  const R sqrt2 = V::Set32(11585), k0_765 = V::Set32(6270), k1_082 = V::Set32(8867), k2_613 = V::Set32(21407);
  const R e10 = V::Add32(in[0], in[4]);
  const R e11 = V::Sub32(in[0], in[4]);
  const R e13 = V::Add32(in[2], in[6]);
  const R e12 = V::Sub32(Mul<V, kSmall>(V::Sub32(in[2], in[6]), sqrt2), e13);
  const R t0 = V::Add32(e10, e13);
  const R t3 = V::Sub32(e10, e13);
  const R t1 = V::Add32(e11, e12);
  const R t2 = V::Sub32(e11, e12);
  const R z13 = V::Add32(in[5], in[3]);
  const R z10 = V::Sub32(in[5], in[3]);
  const R z11 = V::Add32(in[1], in[7]);
  const R z12 = V::Sub32(in[1], in[7]);
  const R t7 = V::Add32(z11, z13);
  const R o11 = Mul<V, kSmall>(V::Sub32(z11, z13), sqrt2);
  const R z5 = Mul<V, kSmall>(V::Sub32(z12, z10), k0_765);
  const R o10 = V::Sub32(V::Sub32(V::Zero(), Mul<V, kSmall>(z10, k2_613)), z5);
  const R o12 = V::Add32(Mul<V, kSmall>(z12, k1_082), z5);
  const R t6 = V::Sub32(o12, t7);
  const R t5 = V::Sub32(o11, t6);
  const R t4 = V::Add32(o10, t5);
  out[0] = V::Add32(t0, t7);
  out[7] = V::Sub32(t0, t7);
  out[1] = V::Add32(t1, t6);
  out[6] = V::Sub32(t1, t6);
  out[2] = V::Add32(t2, t5);
  out[5] = V::Sub32(t2, t5);
  out[4] = V::Add32(t3, t4);
  out[3] = V::Sub32(t3, t4);
}

// 4 × 4 transpose of 32-bit lanes within each 128-bit half.
template <class V>
SIMD_INLINE void Transpose4(typename V::R& a, typename V::R& b, typename V::R& c, typename V::R& d) {
  const auto ab_lo = V::UnpackLo32(a, b), ab_hi = V::UnpackHi32(a, b);
  const auto cd_lo = V::UnpackLo32(c, d), cd_hi = V::UnpackHi32(c, d);
  a = V::UnpackLo64(ab_lo, cd_lo);
  b = V::UnpackHi64(ab_lo, cd_lo);
  c = V::UnpackLo64(ab_hi, cd_hi);
  d = V::UnpackHi64(ab_hi, cd_hi);
}

// The level shift: (a + 4112) >> 5, limited to a byte by the saturating packs.
template <class V>
SIMD_INLINE typename V::R Level(typename V::R a) {
  return V::template Sra32<5>(V::Add32(a, V::Set32(4112)));
}

// ---- Pixel interleaving ----------------------------------------------------
//
// 48 bytes in three registers (per group) as one sequence s. A perfect
// shuffle puts s[n] at 2n mod 47; four of them put the channel-major byte
// 16j + k at 3k + j, and four inverse ones put it back.

template <class V>
SIMD_INLINE void Shuffle(typename V::R r[3]) {
  const auto a = V::UnpackLo8(r[0], V::template BytesRight<8>(r[1]));
  const auto b = V::UnpackHi8(r[0], V::template BytesLeft<8>(r[2]));
  const auto c = V::UnpackLo8(r[1], V::template BytesRight<8>(r[2]));
  r[0] = a;
  r[1] = b;
  r[2] = c;
}

template <class V>
SIMD_INLINE void Unshuffle(typename V::R r[3]) {
  const auto low = V::Set16(0x00FF);
  const auto zero = V::Zero();
  const auto even01 = V::PackU16(V::And(r[0], low), V::And(r[1], low));
  const auto even2 = V::PackU16(V::And(r[2], low), zero);
  const auto odd01 = V::PackU16(V::template Srl16<8>(r[0]), V::template Srl16<8>(r[1]));
  const auto odd2 = V::PackU16(V::template Srl16<8>(r[2]), zero);
  r[0] = even01;
  r[1] = V::UnpackLo64(even2, odd01);
  r[2] = V::UnpackHi64(odd01, V::template BytesLeft<8>(odd2));
}

// Where a level can pick bytes by index, each of the three result registers
// is three picks, one from each source register, put together: byte i of
// result m is source byte `Source(m, i)`, taken from register `Source / 16`.
template <class V>
concept PicksBytes = requires(typename V::R a, const std::array<uint8_t, 16>& index) { V::PickBytes(a, index); };

// Indexes that take from source register `from` the bytes result `to` wants.
template <int kFrom, int kTo, class Source>
constexpr std::array<uint8_t, 16> PickIndex(Source source) {
  std::array<uint8_t, 16> index{};
  for (int i = 0; i < 16; ++i) {
    const int n = source(kTo, i);
    index[i] = n / 16 == kFrom ? static_cast<uint8_t>(n % 16) : uint8_t{0x80};
  }
  return index;
}

template <class V, class Source>
SIMD_INLINE void Permute(typename V::R r[3], Source source) {
  const auto pick = [&]<int kTo>() {
    static constexpr auto from0 = PickIndex<0, kTo>(Source{});
    static constexpr auto from1 = PickIndex<1, kTo>(Source{});
    static constexpr auto from2 = PickIndex<2, kTo>(Source{});
    return V::Or(V::Or(V::PickBytes(r[0], from0), V::PickBytes(r[1], from1)), V::PickBytes(r[2], from2));
  };
  (void)source;
  const auto a = pick.template operator()<0>();
  const auto b = pick.template operator()<1>();
  const auto c = pick.template operator()<2>();
  r[0] = a;
  r[1] = b;
  r[2] = c;
}

// Pixel byte n = 16m + i is channel n % 3 of pixel n / 3.
struct FromChannelMajor {
  constexpr int operator()(int m, int i) const {
    const int n = 16 * m + i;
    return 16 * (n % 3) + n / 3;
  }
};
// Channel-major byte 16j + k is pixel byte 3k + j.
struct FromPixelOrder {
  constexpr int operator()(int j, int k) const { return 3 * k + j; }
};

// Channel-major (16 of channel 0, 16 of 1, 16 of 2) to pixel order.
template <class V>
SIMD_INLINE void Interleave(typename V::R r[3]) {
  if constexpr (PicksBytes<V>) {
    Permute<V>(r, FromChannelMajor{});
  } else {
    for (int i = 0; i < 4; ++i) Unshuffle<V>(r);
  }
}
// Pixel order to channel-major.
template <class V>
SIMD_INLINE void Deinterleave(typename V::R r[3]) {
  if constexpr (PicksBytes<V>) {
    Permute<V>(r, FromPixelOrder{});
  } else {
    for (int i = 0; i < 4; ++i) Shuffle<V>(r);
  }
}

// ---- YCbCr to RGB ----------------------------------------------------------
//
// The colour tables as arithmetic on c = index - 128 in 16-bit lanes. The
// constants are twice the tables' factors in 1/8192 (red, blue) and their
// factors × 16 in 1/4096 and 1/2048 (green); a test compares every entry.

template <class V>
SIMD_INLINE typename V::R Rounded(typename V::R c, int16_t m) {
  return V::template Sra16<1>(V::Add16(V::MulHi16(V::template Sll16<3>(c), V::Set16(m)), V::Set16(1)));
}

// −factor × c truncated toward zero, from |c|.
template <class V, int kShift>
SIMD_INLINE typename V::R NegTruncated(typename V::R c, int16_t m) {
  const auto magnitude = V::Max16(c, V::Sub16(V::Zero(), c));
  const auto t = V::MulHi16(V::template Sll16<kShift>(magnitude), V::Set16(m));
  const auto positive = V::Greater16(c, V::Zero());
  return V::Sub16(V::Xor(t, positive), positive);
}

// One half of a group's pixels, widened to 16 bits; answers R, G, B as 16-bit.
template <class V>
SIMD_INLINE void YccToRgb16(typename V::R y, typename V::R cb, typename V::R cr, typename V::R rgb[3]) {
  const auto bias = V::Set16(128);
  cb = V::Sub16(cb, bias);
  cr = V::Sub16(cr, bias);
  rgb[0] = V::Add16(y, Rounded<V>(cr, 22929));
  const auto green16 = V::Add16(V::Add16(NegTruncated<V, 4>(cb, 22559), NegTruncated<V, 5>(cr, 23501)), V::Set16(8));
  rgb[1] = V::Add16(y, V::template Sra16<4>(green16));
  rgb[2] = V::Add16(y, Rounded<V>(cb, 29040));
}

template <class V>
void YccToRgbRow(const uint8_t* in, uint8_t* out, size_t pixels) {
  using R = typename V::R;
  constexpr size_t kStep = 16 * V::kGroups;
  const R zero = V::Zero();
  size_t i = 0;
  for (; i + kStep <= pixels; i += kStep, in += 3 * kStep, out += 3 * kStep) {
    R r[3];
    for (int k = 0; k < 3; ++k) r[k] = V::LoadGroups(in + 16 * k, 48);
    Deinterleave<V>(r);
    R lo[3], hi[3];
    YccToRgb16<V>(V::UnpackLo8(r[0], zero), V::UnpackLo8(r[1], zero), V::UnpackLo8(r[2], zero), lo);
    YccToRgb16<V>(V::UnpackHi8(r[0], zero), V::UnpackHi8(r[1], zero), V::UnpackHi8(r[2], zero), hi);
    for (int k = 0; k < 3; ++k) r[k] = V::PackU16(lo[k], hi[k]);
    Interleave<V>(r);
    for (int k = 0; k < 3; ++k) V::StoreGroups(out + 16 * k, 48, r[k]);
  }
  YccToRgbScalar(in, out, pixels - i);
}

// ---- Realignment -----------------------------------------------------------
//
// r × (16 − w) + s × w, shifted by 4, is r + (((s − r) × w) >> 4): 16 r is a
// multiple of 16, so the shift takes nothing from it. In 16-bit lanes the
// product stays within ±255 × 15.

template <class V>
SIMD_INLINE typename V::R Blend16(typename V::R r, typename V::R s, typename V::R w) {
  return V::Add16(r, V::template Sra16<4>(V::MulLo16(V::Sub16(s, r), w)));
}

template <class V>
SIMD_INLINE void BlendStep(const uint8_t* r, const uint8_t* s, const uint8_t* w, uint8_t* out) {
  using R = typename V::R;
  const R zero = V::Zero();
  const R a = V::Load(r), b = V::Load(s), f = V::Load(w);
  const R lo = Blend16<V>(V::UnpackLo8(a, zero), V::UnpackLo8(b, zero), V::UnpackLo8(f, zero));
  const R hi = Blend16<V>(V::UnpackHi8(a, zero), V::UnpackHi8(b, zero), V::UnpackHi8(f, zero));
  V::Store(out, V::PackU16(lo, hi));
}

// Runs are often short and of odd lengths: the last step ends at the run's
// end, over bytes already done (`out` is never an input, so they come out
// the same); a run shorter than a step takes the narrower one.
template <class V>
void BlendRows(const uint8_t* r, const uint8_t* s, const uint8_t* w, uint8_t* out, size_t n) {
  constexpr size_t kStep = sizeof(typename V::R);
  if (n < kStep) {
    if constexpr (kStep > sizeof(Sse2::R)) {
      BlendRows<Sse2>(r, s, w, out, n);
    } else {
      BlendRowsScalar(r, s, w, out, n);
    }
    return;
  }
  for (size_t i = 0;; i += kStep) {
    if (i + kStep > n) i = n - kStep;
    BlendStep<V>(r + i, s + i, w + i, out + i);
    if (i + kStep == n) return;
  }
}

// ---- Row delivery of the JPEG decoder ------------------------------------

template <class V, bool kHalf>
void InterleaveRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t width) {
  using R = typename V::R;
  constexpr uint32_t kStep = 16 * V::kGroups;
  uint32_t x = 0;
  for (; x + kStep <= width; x += kStep, out += 3 * kStep) {
    R r[3];
    r[0] = V::LoadGroups(y + x, 16);
    if (kHalf) {
      r[1] = V::LoadDoubled(cb + x / 2, 8);
      r[2] = V::LoadDoubled(cr + x / 2, 8);
    } else {
      r[1] = V::LoadGroups(cb + x, 16);
      r[2] = V::LoadGroups(cr + x, 16);
    }
    Interleave<V>(r);
    for (int k = 0; k < 3; ++k) V::StoreGroups(out + 16 * k, 48, r[k]);
  }
  if (kHalf) {
    // x is even here, so the rest starts on a chroma sample of its own.
    InterleaveHalfScalar(y + x, cb + x / 2, cr + x / 2, out, width - x);
  } else {
    InterleaveScalar(y + x, cb + x, cr + x, out, width - x);
  }
}

}  // namespace
}  // namespace imaging::simd
