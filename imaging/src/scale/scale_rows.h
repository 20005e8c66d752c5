// The row work of the scale transform: horizontal scaling through a table of
// taps built once per page, blending of two rows, and the conversions of
// bilevel rows to and from one byte per pixel.
#pragma once
#include <cstddef>
#include <cstdint>

#include "row_xform.h"

namespace imaging::scale {

inline constexpr uint32_t kMaxScaleWidth = uint32_t{1} << 20;

// For every output sample, the input samples it is made of and their weights
// in 1/256 of a sample.
struct HorizontalTaps {
  struct Tap {
    uint32_t source;
    uint32_t weight;
  };
  HeapArray<Tap> taps;
  HeapArray<uint32_t> start;  // output sample j uses taps[start[j]] up to taps[start[j + 1]]
  HeapArray<uint32_t> total;  // sum of its weights
  uint32_t out_width = 0;
};

enum class HorizontalMode {
  kInterpolate,  // enlargement: between the two neighbouring samples
  kArea,         // reduction: the average of the samples covered
  kPick,         // the sample at the position, nothing else
};

// Builds the taps for `in_width` samples scaled to `out_width` (both at most
// kMaxScaleWidth) with the position advancing by `inverse` (16.16) per output
// sample. False when memory runs out.
bool BuildTaps(HorizontalMode mode, uint32_t in_width, uint32_t out_width, uint32_t inverse, HorizontalTaps* taps);

// One row through the taps: `in` and `out` hold `channels` bytes per pixel.
using ApplyTaps = void (*)(const HorizontalTaps& taps, const uint8_t* in, uint8_t* out);
ApplyTaps ApplyTapsFor(int channels);

// k/8 of `older` plus (8 − k)/8 of `newer`.
void Blend(const uint8_t* older, const uint8_t* newer, unsigned k, uint8_t* out, size_t samples);

// Packed bits, first pixel in the most significant bit, 1 = 255.
void UnpackBits(const uint8_t* in, uint8_t* out, size_t pixels);
// Bytes to packed bits: a byte of 128 or more is a 1. Pad bits are 0.
void PackBits(const uint8_t* in, uint8_t* out, size_t pixels);

// Tables that turn a scaled bilevel sample back into 0 or 255: kAnyInk keeps
// every sample a 1 touched (reduction ORs what falls together), kNearest
// rounds (interpolation).
const uint8_t* AnyInkTable();
const uint8_t* NearestTable();
void MapSamples(const uint8_t* table, uint8_t* samples, size_t n);

}  // namespace imaging::scale
