// The band of MCU rows and its delivery in the output layouts.
#include <algorithm>
#include <cstring>
#include <new>

#include "jpeg/decoder.h"

namespace imaging::jpeg {
namespace {

// Sample index for output index x when a component has f of the fmax samples
// of each group: agrees with plain repetition for every 1:n and n:n ratio.
uint32_t Replicate(uint32_t x, int f, int fmax) {
  // With f = 2 and fmax = 3, x = 0 to 5 gives 0, 0, 1, 2, 2, 3. Taking quotient and remainder
  // apart equals x × f / fmax without forming the larger product.
  return (x / static_cast<uint32_t>(fmax)) * static_cast<uint32_t>(f) +
         (x % static_cast<uint32_t>(fmax)) * static_cast<uint32_t>(f) / static_cast<uint32_t>(fmax);
}

// One component's samples into every n-th byte of an interleaved row.
void SpreadSame(const uint8_t* src, uint8_t* out, int n, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) out[x * n] = src[x];
}
void SpreadDouble(const uint8_t* src, uint8_t* out, int n, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) out[x * n] = src[x >> 1];
}
void SpreadMapped(const uint8_t* src, const uint16_t* map, uint8_t* out, int n, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x) out[x * n] = src[map[x]];
}

void DeliverInterleaved(const Decoder& d, uint8_t* out) {
  const uint32_t r = d.band_row;
  const int n = d.ncomp;
  const Component* c = d.comp;
  // The fast path needs the first component at full width and the other two alike, at full or half
  // width. Vertical ratios don't matter, because Replicate picks each component's row: with v = 1
  // and vmax = 2, output row 5 reads chroma row 2.
  if (n == 3 && c[0].h == d.hmax && c[1].h == c[2].h && (c[1].h == d.hmax || 2 * c[1].h == d.hmax)) {
    const uint8_t* rows[3];
    for (int i = 0; i < 3; ++i) rows[i] = c[i].rows + Replicate(r, c[i].v, d.vmax) * c[i].stride;
    // The common layouts of colour scans: chroma at full or half width.
    d.kernels->interleave3[c[1].h == d.hmax ? 0 : 1](rows[0], rows[1], rows[2], out, d.width);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const Component& ci = c[i];
    const uint8_t* src = ci.rows + Replicate(r, ci.v, d.vmax) * ci.stride;
    if (n == 1) {
      std::memcpy(out, src, d.width);
    } else if (ci.h == d.hmax) {
      SpreadSame(src, out + i, n, d.width);
    } else if (2 * ci.h == d.hmax) {
      SpreadDouble(src, out + i, n, d.width);
    } else {
      // AllocateBand builds this map under the same two width tests, so the conditions must change
      // together or the map is null here.
      SpreadMapped(src, ci.columns, out + i, n, d.width);
    }
  }
}

// Vmax rows per call: for each group of Hmax columns, each component's H × V
// samples in row order.
void DeliverGrouped(const Decoder& d, uint8_t* out) {
  const uint32_t strip = d.band_row / static_cast<uint32_t>(d.vmax);
  // Rounded up, so the last group may take samples beyond the image width from the band's padding.
  // OutputBytes rounds the same way, which keeps the writes within the size it reports.
  const uint32_t groups = (d.width + d.hmax - 1) / static_cast<uint32_t>(d.hmax);
  for (uint32_t g = 0; g < groups; ++g) {
    for (int i = 0; i < d.ncomp; ++i) {
      const Component& c = d.comp[i];
      for (int v = 0; v < c.v; ++v) {
        const uint8_t* src = c.rows + (strip * c.v + v) * c.stride + g * c.h;
        for (int h = 0; h < c.h; ++h) *out++ = src[h];
      }
    }
  }
}

}  // namespace

// Sizes everything first, then cuts one allocation into a plane per component. The sampling
// factors, their maxima, the width and the MCU count must already be set. It returns false when
// memory runs out, before any component's rows pointer is changed.
bool AllocateBand(Decoder& d) {
  size_t total = 0;
  int mapped = 0;
  for (int i = 0; i < d.ncomp; ++i) {
    Component& c = d.comp[i];
    // One MCU row holds 8 × h samples across and 8 × v rows down per MCU for each component.
    c.stride = size_t{d.mcus_per_row} * 8 * static_cast<size_t>(c.h);
    total += c.stride * 8 * static_cast<size_t>(c.v);
    if (c.h != d.hmax && 2 * c.h != d.hmax) ++mapped;
  }
  d.band.reset(new (std::nothrow) uint8_t[total]);
  if (!d.band) return false;
  if (mapped > 0) {
    d.column_maps.reset(new (std::nothrow) uint16_t[size_t{d.width} * static_cast<size_t>(mapped)]);
    if (!d.column_maps) return false;
  }
  // Samples that decoding never fills keep these values, which read as white in YCbCr. There are
  // four entries, so ncomp must not exceed 4.
  static const uint8_t kNeutral[4] = {255, 128, 128, 255};
  uint8_t* rows = d.band.get();
  uint16_t* map = d.column_maps.get();
  for (int i = 0; i < d.ncomp; ++i) {
    Component& c = d.comp[i];
    c.rows = rows;
    std::memset(rows, kNeutral[i], c.stride * 8 * static_cast<size_t>(c.v));
    rows += c.stride * 8 * static_cast<size_t>(c.v);
    c.columns = nullptr;
    // This must be the same test that counted `mapped`, since each component that passes takes
    // `width` entries from the shared map allocation.
    if (c.h != d.hmax && 2 * c.h != d.hmax) {
      c.columns = map;
      for (uint32_t x = 0; x < d.width; ++x) map[x] = static_cast<uint16_t>(Replicate(x, c.h, d.hmax));
      map += d.width;
    }
  }
  return true;
}

// The size of one DeliverRows call: a single row in layout 0, otherwise vmax rows. With a 2 × 2
// first component, two 1 × 1 ones and a width of 17, that is 9 groups of 6 samples, or 54 bytes.
size_t OutputBytes(const Decoder& d) {
  if (d.layout == 0) return size_t{d.width} * static_cast<size_t>(d.ncomp);
  size_t samples = 0;
  for (int i = 0; i < d.ncomp; ++i) samples += static_cast<size_t>(d.comp[i].h * d.comp[i].v);
  return (size_t{d.width} + static_cast<size_t>(d.hmax) - 1) / static_cast<size_t>(d.hmax) * samples;
}

// `out` needs room for OutputBytes. The decoder is const here, so advancing band_row is left to
// the caller.
void DeliverRows(const Decoder& d, uint8_t* out) {
  if (d.layout == 0) {
    DeliverInterleaved(d, out);
  } else {
    DeliverGrouped(d, out);
  }
}

}  // namespace imaging::jpeg

namespace imaging::simd {
namespace {

// A shift of 1 uses each chroma sample for two pixels; an odd width uses the last one once, so 5
// pixels read chroma 0, 0, 1, 1, 2.
template <int kShift>
void InterleaveThree(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, out += 3) {
    out[0] = y[x];
    out[1] = cb[x >> kShift];
    out[2] = cr[x >> kShift];
  }
}

}  // namespace

void InterleaveScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t width) {
  InterleaveThree<0>(y, cb, cr, out, width);
}
void InterleaveHalfScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, uint32_t width) {
  InterleaveThree<1>(y, cb, cr, out, width);
}

}  // namespace imaging::simd
