/*
 * Turns a table kind and its argument words into lookup tables, then supplies the row loop that
 * applies them. BuildTables must succeed first, because RoutineFor picks its loop from the count
 * and has_wide flag left in Tables. Byte samples index the narrow tables directly, while 16-bit
 * samples interpolate in the wide tables, or in the narrow ones when no wide tables were built.
 * The caller's tables are copied, so their pointers matter only during the build.
 */
#include "lookup/lookup_tables.h"

#include <cmath>
#include <cstring>

namespace imaging::lookup {
namespace {

constexpr intptr_t kGammaLimit = 10 * 65536;

template <class T>
const T* Pointer(intptr_t word) {
  return reinterpret_cast<const T*>(word);
}

// Copies the caller's tables from the pointers in argument words 1 to count.
template <class T, size_t kEntries>
bool CopyTables(const intptr_t args[8], int count, T (*dest)[kEntries], size_t entries) {
  for (int k = 0; k < count; ++k) {
    const T* from = Pointer<T>(args[1 + k]);
    if (from == nullptr) return false;
    std::memcpy(dest[k], from, entries * sizeof(T));
  }
  return true;
}

// Needs low + high of at most 256, which keeps the divisor at least 1. With low 100 and high 153,
// three entries remain and the step is 63.75 in 16.16, giving 64, 128 and 191 between 0 and 255.
void Ramp(uint32_t low, uint32_t high, uint8_t* t) {
  // Between the zeros and the 255s, steps of 255 / (entries + 1) with the
  // 0x8000 rounding, so the ramp joins both ends evenly.
  const uint32_t step = 0xFF0000u / (257 - high - low);
  uint32_t acc = 0x8000;
  for (uint32_t i = 0; i < 256; ++i) {
    if (i < low) {
      t[i] = 0;
    } else if (i >= 256 - high) {
      t[i] = 255;
    } else {
      acc += step;
      t[i] = static_cast<uint8_t>(acc >> 16);
    }
  }
}

bool BuildNarrow(intptr_t kind, const intptr_t args[8], Tables* t) {
  uint8_t* t0 = t->narrow[0];
  switch (kind) {
    case kTableCopied:
      return CopyTables<uint8_t, 256>(args, 1, t->narrow, 256);
    case kTablePerChannel:
      t->count = 3;
      return CopyTables<uint8_t, 256>(args, 3, t->narrow, 256);
    case kTableIdentity:
      for (int i = 0; i < 256; ++i) t0[i] = static_cast<uint8_t>(i);
      return true;
    case kTableThreshold:
      if (args[1] < 1 || args[1] > 255) return false;
      // A level equal to the threshold becomes 255: for 128, 127 gives 0 and 128 gives 255.
      for (int i = 0; i < 256; ++i) t0[i] = i < args[1] ? 0 : 255;
      return true;
    case kTableBitReverse:
      for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
        t0[i] = static_cast<uint8_t>(r);
      }
      return true;
    case kTableRamp: {
      if (args[1] < 0 || args[1] > intptr_t{0xFFFFFFFF}) return false;
      const uint32_t low = static_cast<uint32_t>(args[1]) >> 16, high = static_cast<uint32_t>(args[1]) & 0xFFFF;
      // Neither half exceeds 0xFFFF, so the sum cannot wrap before it is checked.
      if (low + high > 256) return false;
      Ramp(low, high, t0);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// On false, the tables may be reset or partly filled and must not be used.
bool BuildTables(intptr_t kind, const intptr_t args[8], bool wide_samples, Tables* t) {
  *t = Tables{};
  if (kind == kTableGamma) {
    if (args[1] <= 0 || args[1] >= kGammaLimit) return false;
    // The exponent is 1 / gamma: an argument of 131072 (2.0) gives 0.5, so level 64 maps to 128.
    const double inverse = 65536.0 / static_cast<double>(args[1]);
    for (int i = 0; i < 256; ++i)
      t->narrow[0][i] = static_cast<uint8_t>(std::lround(255 * std::pow(i / 255.0, inverse)));
    if (wide_samples) {
      for (int i = 0; i < 4096; ++i)
        t->wide[0][i] = static_cast<uint16_t>(std::lround(65535 * std::pow(i / 4095.0, inverse)));
      t->has_wide = true;
    }
  } else if (kind == kTableCopied16 || kind == kTablePerChannel16) {
    t->count = kind == kTableCopied16 ? 1 : 3;
    if (!CopyTables<uint16_t, kWideEntries>(args, t->count, t->wide, 4096)) return false;
    t->has_wide = true;
    // Bytes take the high byte of the entry for their level.
    for (int k = 0; k < t->count; ++k)
      for (int i = 0; i < 256; ++i) t->narrow[k][i] = static_cast<uint8_t>(t->wide[k][16 * i] >> 8);
  } else if (!BuildNarrow(kind, args, t)) {
    return false;
  }
  // Interpolation from entry 4095 also reads entry 4096; repeating the last value keeps samples
  // from 0xFFF0 up flat.
  for (int k = 0; k < t->count; ++k) t->wide[k][4096] = t->wide[k][4095];
  // One table serves every channel: the row routines index by channel alike.
  for (int k = t->count; k < 3; ++k) {
    std::memcpy(t->narrow[k], t->narrow[0], sizeof t->narrow[0]);
    std::memcpy(t->wide[k], t->wide[0], sizeof t->wide[0]);
  }
  return true;
}

namespace {

inline uint32_t Load16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
inline void Store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void CopyRow(const Tables&, const uint8_t* in, uint8_t* out, size_t row_bytes, size_t) {
  std::memcpy(out, in, row_bytes);
}

void NarrowOne(const Tables& t, const uint8_t* in, uint8_t* out, size_t row_bytes, size_t) {
  for (size_t k = 0; k < row_bytes; ++k) out[k] = t.narrow[0][in[k]];
}

// Byte k of each pixel goes through table k mod 3.
void NarrowThree(const Tables& t, const uint8_t* in, uint8_t* out, size_t row_bytes, size_t pixel_bytes) {
  for (size_t p = 0; p < row_bytes; p += pixel_bytes)
    for (size_t k = 0; k < pixel_bytes && p + k < row_bytes; ++k) out[p + k] = t.narrow[k % 3][in[p + k]];
}

// 16-bit samples: between the entries either side of the sample's level.
template <bool kWideTables>
void Wide(const Tables& t, const uint8_t* in, uint8_t* out, size_t row_bytes, size_t pixel_bytes) {
  // pixel_bytes must be at least 2, since this count is the divisor that wraps s.
  const size_t samples_per_pixel = pixel_bytes / 2;
  for (size_t i = 0, s = 0; i + 1 < row_bytes; i += 2, s = (s + 1) % samples_per_pixel) {
    const uint32_t e = Load16(in + i);
    const size_t table = s % 3;
    uint32_t v;
    if constexpr (kWideTables) {
      const uint16_t* w = t.wide[table];
      const uint32_t f = e & 15;
      v = (w[e >> 4] * (16 - f) + w[(e >> 4) + 1] * f) >> 4;
    } else {
      const uint8_t* n = t.narrow[table];
      const uint32_t hi = e >> 8;
      const int32_t upper = hi < 255 ? n[hi + 1] : n[hi];
      // Signed, because a falling table makes the difference negative. With n[16] = 10 and n[17] =
      // 20, sample 0x1080 gives 2560 + 10 * 128 = 3840.
      v = static_cast<uint32_t>(n[hi] * 256 + (upper - n[hi]) * static_cast<int32_t>(e & 0xFF));
    }
    Store16(out + i, v);
  }
}

}  // namespace

LookupRow RoutineFor(intptr_t kind, const Tables& t, bool wide_samples) {
  // Tested before the sample width, since interpolating the narrow identity table would turn
  // 0xFFFF into 0xFF00.
  if (kind == kTableIdentity) return CopyRow;
  if (wide_samples) return t.has_wide ? Wide<true> : Wide<false>;
  return t.count == 3 ? NarrowThree : NarrowOne;
}

}  // namespace imaging::lookup
