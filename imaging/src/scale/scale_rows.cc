/*
 * Scales a row across in two stages: BuildTaps records which input samples feed each output sample
 * and how heavily, and the function from ApplyTapsFor replays that record on a row without working
 * out positions again. BuildTaps must therefore have succeeded first. Positions are 16.16 fixed
 * point. The other routines blend two rows and take bilevel rows from bits to bytes and back, with
 * MapSamples forcing in-between values to 0 or 255.
 */
#include "scale/scale_rows.h"

#include <algorithm>
#include <array>

namespace imaging::scale {
namespace {

using Tap = HorizontalTaps::Tap;

constexpr std::array<uint8_t, 256> Threshold(int from) {
  std::array<uint8_t, 256> t{};
  for (int i = from; i < 256; ++i) t[static_cast<size_t>(i)] = 255;
  return t;
}
constexpr std::array<uint8_t, 256> kAnyInk = Threshold(1);
constexpr std::array<uint8_t, 256> kNearest = Threshold(128);

// Writes the taps of the output sample whose area starts at `start` and
// answers their number.
uint32_t SampleTaps(HorizontalMode mode, uint32_t in_width, uint64_t start, uint32_t inverse, Tap* out) {
  const uint32_t last = in_width - 1;
  const auto at = [last](uint64_t position) { return static_cast<uint32_t>(std::min<uint64_t>(position >> 16, last)); };
  switch (mode) {
    case HorizontalMode::kPick:
      out[0] = {at(start), 256};
      return 1;
    case HorizontalMode::kInterpolate: {
      // The sample after the last one repeats the last.
      const uint32_t w = static_cast<uint32_t>(start >> 8) & 0xFF;
      const uint32_t x = at(start);
      // The two weights add up to 256: start 0x18000 gives x = 1 and w = 128, half each of samples
      // 1 and 2.
      out[0] = {x, 256 - w};
      out[1] = {std::min(x + 1, last), w};
      return 2;
    }
    case HorizontalMode::kArea:
      break;
  }
  // With inverse 0x18000, output sample 1 covers 0x18000 to 0x30000: half of sample 1 (weight 128)
  // and all of sample 2 (256).
  const uint64_t end = start + inverse;
  uint32_t n = 0;
  for (uint64_t x = start >> 16; (x << 16) < end && x <= last; ++x) {
    const uint64_t overlap = std::min(end, (x + 1) << 16) - std::max(start, x << 16);
    out[n++] = {static_cast<uint32_t>(x), static_cast<uint32_t>(overlap >> 8)};
  }
  return n;
}

template <int kChannels>
void Apply(const HorizontalTaps& h, const uint8_t* in, uint8_t* out) {
  const Tap* taps = h.taps.get();
  for (uint32_t j = 0; j < h.out_width; ++j, out += kChannels) {
    const uint32_t total = h.total[j];
    // 64 bits, because a wide area can sum up to 2^20 samples × 256 × 255.
    uint64_t acc[kChannels] = {};
    for (uint32_t t = h.start[j]; t < h.start[j + 1]; ++t) {
      const uint8_t* p = in + size_t{taps[t].source} * kChannels;
      for (int c = 0; c < kChannels; ++c) acc[c] += uint64_t{p[c]} * taps[t].weight;
    }
    // Adding half the total rounds to nearest; BuildTaps keeps the total above zero.
    for (int c = 0; c < kChannels; ++c) out[c] = static_cast<uint8_t>((acc[c] + total / 2) / total);
  }
}

}  // namespace

bool BuildTaps(HorizontalMode mode, uint32_t in_width, uint32_t out_width, uint32_t inverse, HorizontalTaps* h) {
  if (in_width == 0 || out_width == 0 || in_width > kMaxScaleWidth || out_width > kMaxScaleWidth) return false;
  // Areas side by side cover each input sample once, plus one shared sample
  // at each border: never more than this.
  const size_t room = size_t{in_width} + 2 * size_t{out_width};
  // Picking and interpolating write at most two taps per output sample, so they fit as well. The
  // extra start entry closes the last sample's range.
  if (!h->taps.Allocate(room) || !h->start.Allocate(size_t{out_width} + 1) || !h->total.Allocate(out_width))
    return false;
  h->out_width = out_width;
  uint32_t used = 0;
  for (uint32_t j = 0; j < out_width; ++j) {
    h->start[j] = used;
    const uint32_t n = SampleTaps(mode, in_width, uint64_t{j} * inverse, inverse, h->taps.get() + used);
    uint32_t total = 0;
    for (uint32_t t = used; t < used + n; ++t) total += h->taps[t].weight;
    if (total == 0) {  // rounding left no weight: one sample stands alone
      h->taps[used] = {n > 0 ? h->taps[used].source : 0, 256};
      total = 256;
    }
    h->total[j] = total;
    // Counts the substitute tap even when SampleTaps wrote none.
    used += std::max<uint32_t>(n, 1);
  }
  h->start[out_width] = used;
  return true;
}

ApplyTaps ApplyTapsFor(int channels) { return channels == 3 ? Apply<3> : Apply<1>; }

// k must be 0 to 8, since 8 - k is unsigned. Older 100, newer 200 and k = 2 give 1404 >> 3 = 175.
void Blend(const uint8_t* older, const uint8_t* newer, unsigned k, uint8_t* out, size_t samples) {
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<uint8_t>((older[i] * k + newer[i] * (8 - k) + 4) >> 3);
}

void UnpackBits(const uint8_t* in, uint8_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) out[i] = (in[i / 8] & (0x80 >> (i % 8))) ? 255 : 0;
}

void PackBits(const uint8_t* in, uint8_t* out, size_t pixels) {
  // Cleared first because the loop below only sets bits.
  for (size_t k = 0; k < (pixels + 7) / 8; ++k) out[k] = 0;
  for (size_t i = 0; i < pixels; ++i)
    if (in[i] >= 128) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
}

const uint8_t* AnyInkTable() { return kAnyInk.data(); }
const uint8_t* NearestTable() { return kNearest.data(); }

void MapSamples(const uint8_t* table, uint8_t* samples, size_t n) {
  for (size_t i = 0; i < n; ++i) samples[i] = table[samples[i]];
}

}  // namespace imaging::scale
