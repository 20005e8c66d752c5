// XformRealign: corrects a sensor whose columns see the page with small
// vertical offsets. Each output pixel is interpolated between two of the most
// recent input rows, chosen by its column's offset in sixteenths of a row.
// Output lags input by the ring's depth less one row.
#include <algorithm>
#include <cstring>

#include "realign/realign_log.h"
#include "row_xform.h"
#include "simd/kernels.h"
#include "xforms.h"

namespace imaging::realign {
namespace {

// Per-column offsets are 16-bit; nothing from the device sizes the ring
// beyond what such an offset can need.
constexpr uint32_t kMaxOffset = 0xFFFF;
constexpr uint32_t kMaxColumns = uint32_t{1} << 20;
constexpr size_t kMaxRingBytes = size_t{1} << 28;

// Pixels of whole bytes: every byte of a pixel takes its column's rows and
// weight. Columns side by side that take the same rows form a run, and each
// run is one call of the level's blend over its bytes; where the runs are
// too short for that to pay, each pixel is blended on its own.
struct Run {
  uint32_t first;  // byte of the row
  uint32_t bytes;
  uint32_t rows;   // below the oldest: this row and the one after it
};
constexpr size_t kShortestRunBytes = 16;

// A bit cannot be interpolated: it is taken from the column's first row.
// (Mixing it into the base row's own bit would clear every column whose
// offset is under a row.) Pixel i is bit i mod 8 of byte i / 8, counted from
// the least significant. Rewrites `base`, the oldest row, in place.
void PickBits(const BYTE* const* by_age, const uint16_t* rows, BYTE* base, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    const BYTE* from = by_age[rows[i]];
    const BYTE mask = static_cast<BYTE>(1u << (i % 8));
    base[i / 8] = static_cast<BYTE>((base[i / 8] & ~mask) | (from[i / 8] & mask));
  }
}

// Bytes per pixel of the sizes that can be realigned; 0 for one bit.
struct PixelSize {
  int32_t bits;
  uint32_t bytes;
};
constexpr PixelSize kPixelSizes[] = {{1, 0}, {8, 1}, {24, 3}, {32, 4}, {48, 6}, {64, 8}};

struct Realign {
  static constexpr uint32_t kMagic = 0x4BA1DECA;
  uint32_t magic = kMagic;
  IpTraits in_traits = {};
  IpTraits out_traits = {};
  uint32_t columns = 0;
  uint32_t max_offset = 0;
  uint32_t channel_offsets[6] = {};
  const uint16_t* offsets = nullptr;  // `columns` entries, the caller's
  uint32_t largest = 0;               // in sixteenths of a row
  uint32_t depth = 0;
  size_t in_row_bytes = 0;
  size_t out_row_bytes = 0;
  bool supported = false;  // a pixel size that can be realigned
  uint32_t pixel_bytes = 0;  // 0: one bit
  HeapArray<BYTE> ring;
  HeapArray<BYTE*> by_age;          // the ring's rows from the oldest, depth + 1 of them
  HeapArray<uint16_t> column_rows;  // per column: rows below the oldest
  HeapArray<uint8_t> byte_weights;  // per byte: sixteenths of the row after that
  HeapArray<Run> runs;              // pixels of whole bytes
  size_t run_count = 0;
  bool by_runs = false;
  const simd::Kernels* kernels = &simd::ActiveKernels();
  HeapArray<BYTE> fill;  // fed in place of input after the end
  uint32_t rows_received = 0;         // fill rows included
  uint32_t rows_real = 0;             // rows of input
  uint32_t rows_emitted = 0;
  RowPositions pos;
  bool reset_pending = false;
};

using Base = RowXform<Realign>;

uint32_t Bounded(intptr_t v) { return static_cast<uint32_t>(std::clamp<intptr_t>(v, 0, kMaxOffset)); }

// Each column's rows and weight from its offset, once the ring's depth is
// known; an offset past the ring is limited to its newest row.
void BuildColumnTaps(Realign& x) {
  const size_t pixels = static_cast<size_t>(x.in_traits.iRowPixels);
  const size_t bytes = x.pixel_bytes;
  x.run_count = 0;
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t g = x.offsets != nullptr && i < x.columns ? x.offsets[i] : 0;
    if (g / 16 >= x.depth) g = (x.depth - 1) * 16;
    const uint32_t rows = g / 16;
    x.column_rows[i] = static_cast<uint16_t>(rows);
    if (bytes == 0) continue;
    std::memset(x.byte_weights.get() + i * bytes, static_cast<int>(g % 16), bytes);
    if (x.run_count > 0 && x.runs[x.run_count - 1].rows == rows) {
      x.runs[x.run_count - 1].bytes += static_cast<uint32_t>(bytes);
    } else {
      x.runs[x.run_count++] = {static_cast<uint32_t>(i * bytes), static_cast<uint32_t>(bytes), rows};
    }
  }
  x.by_runs = x.run_count * kShortestRunBytes <= pixels * bytes;
}

// The oldest row, by_age[0], realigned into `out`. by_age[k] is the row k
// rows below it; by_age[depth] wraps round to it.
void RealignRow(Realign& x, BYTE* const* by_age, BYTE* out) {
  const size_t pixels = static_cast<size_t>(x.in_traits.iRowPixels);
  if (x.pixel_bytes == 0) {
    PickBits(by_age, x.column_rows.get(), by_age[0], pixels);
    std::memcpy(out, by_age[0], x.out_row_bytes);
    return;
  }
  const uint8_t* weights = x.byte_weights.get();
  if (x.by_runs) {
    const auto blend = x.kernels->blend_rows;
    for (size_t k = 0; k < x.run_count; ++k) {
      const Run& run = x.runs[k];
      blend(by_age[run.rows] + run.first, by_age[run.rows + 1] + run.first, weights + run.first, out + run.first,
            run.bytes);
    }
    return;
  }
  const size_t bytes = x.pixel_bytes;
  for (size_t i = 0, at = 0; i < pixels; ++i, at += bytes) {
    const uint32_t rows = x.column_rows[i];
    simd::BlendRowsScalar(by_age[rows] + at, by_age[rows + 1] + at, weights + at, out + at, bytes);
  }
}

WORD SetInputTraits(IP_XFORM_HANDLE h, const IpTraits* traits) {
  Realign* x = Base::KeepTraits(h, traits);
  if (x == nullptr) return IP_FATAL_ERROR;
  x->supported = false;
  for (const PixelSize& p : kPixelSizes)
    if (p.bits == traits->iPixelBits) x->supported = true, x->pixel_bytes = p.bytes;
  return IP_DONE;
}

WORD SetArgs(IP_XFORM_HANDLE h, const intptr_t args[8], const BYTE* arg_data) {
  Realign* x = Base::Get(h);
  if (x == nullptr || args == nullptr || args[0] < 0 || args[0] > intptr_t{kMaxColumns}) return IP_FATAL_ERROR;
  x->columns = static_cast<uint32_t>(args[0]);
  x->max_offset = Bounded(args[1]);
  x->offsets = ArgDataPointer<const uint16_t>(arg_data);
  uint32_t channels = 0;
  for (int k = 0; k < 6; ++k) {
    x->channel_offsets[k] = Bounded(args[2 + k]);
    channels = std::max(channels, x->channel_offsets[k]);
  }
  x->largest = std::min(channels + x->max_offset, kMaxOffset);
  x->reset_pending = true;
  if (x->depth != 0) BuildColumnTaps(*x);  // arguments reapplied while converting
  return IP_DONE;
}

WORD GetActualTraits(IP_XFORM_HANDLE h, DWORD, const BYTE*, DWORD* in_used, DWORD* in_next, IpTraits* in_traits,
                     IpTraits* out_traits) {
  Realign* x = Base::Get(h);
  if (x == nullptr || in_used == nullptr || in_next == nullptr || in_traits == nullptr || out_traits == nullptr)
    return IP_FATAL_ERROR;
  *in_used = 0;
  *in_next = 0;
  x->out_traits = x->in_traits;
  for (uint32_t i = 0; x->offsets != nullptr && i < x->columns; ++i)
    x->largest = std::max<uint32_t>(x->largest, x->offsets[i]);
  const uint32_t depth = x->largest / 16 + 2;
  WriteRealignLog(x->largest, x->offsets, x->columns);
  size_t ring_bytes = 0;
  const size_t pixels = static_cast<size_t>(x->in_traits.iRowPixels);
  if (!CheckedProduct(depth, x->in_row_bytes, kMaxRingBytes, &ring_bytes) || !x->ring.Allocate(ring_bytes, 0xFF) ||
      !x->by_age.Allocate(size_t{depth} + 1) || !x->column_rows.Allocate(pixels) ||
      !x->byte_weights.Allocate(pixels * x->pixel_bytes) || !x->runs.Allocate(x->pixel_bytes != 0 ? pixels : 0) ||
      !x->fill.Allocate(x->in_row_bytes, x->in_traits.iPixelBits == 1 ? 0x00 : 0xFF))
    return IP_FATAL_ERROR;
  x->depth = depth;  // set once everything it sizes exists
  BuildColumnTaps(*x);
  *in_traits = x->in_traits;
  *out_traits = x->out_traits;
  return IP_DONE | IP_WANTS_INPUT;
}

// Rows still owed at the end of the input: the known row count, or, when the
// count is unknown, every row received.
bool Finished(const Realign& x) {
  const int32_t known = x.in_traits.lNumRows;
  return x.rows_emitted >= (known >= 0 ? static_cast<uint32_t>(known) : x.rows_real);
}

WORD Convert(IP_XFORM_HANDLE h, DWORD in_avail, const BYTE* in, DWORD* in_used, DWORD* in_next, DWORD out_avail,
             BYTE* out, DWORD* out_used, DWORD* out_pos) {
  Realign* x = Base::Get(h);
  const ConvertOut o{in_used, in_next, out_used, out_pos};
  if (x == nullptr || x->depth == 0 || !o.Start(x->pos.in_pos, x->pos.out_pos)) return IP_FATAL_ERROR;
  if (x->reset_pending) {
    x->reset_pending = false;
    x->out_traits.lNumRows = x->in_traits.lNumRows;
  }
  WORD result = IP_WANTS_INPUT;
  const BYTE* row = in;
  if (in == nullptr) {
    if (Finished(*x)) return IP_DONE;
    row = x->fill.get();
  } else if (in_avail == 0) {
    return IP_WANTS_INPUT;
  } else if (in_avail < x->in_row_bytes) {
    return IP_FATAL_ERROR;
  }
  if (in != nullptr) {
    ++x->rows_real;
    x->pos.Used(o, x->in_row_bytes);
    result |= IP_ROW_CONSUMED;
  }
  // After the end, fill rows go in until a row can come out, so that every
  // call then hands one out.
  uint32_t slot;
  do {
    slot = x->rows_received % x->depth;
    std::memcpy(x->ring.get() + size_t{slot} * x->in_row_bytes, row, x->in_row_bytes);
    ++x->rows_received;
  } while (in == nullptr && x->rows_received < x->depth);
  if (x->rows_received < x->depth) return result;
  // Compared unsigned: an unknown count (-1) never stops the output here.
  if (x->rows_emitted >= static_cast<uint32_t>(x->in_traits.lNumRows)) return result;

  const uint32_t oldest = (slot + 1) % x->depth;
  const BYTE* base = x->ring.get() + size_t{oldest} * x->in_row_bytes;
  const bool realign = x->largest != 0 && x->offsets != nullptr;
  if (realign && !x->supported) return IP_FATAL_ERROR;
  if (out == nullptr || out_avail < x->out_row_bytes) return IP_FATAL_ERROR;
  if (realign) {
    for (uint32_t k = 0; k <= x->depth; ++k)
      x->by_age[k] = x->ring.get() + size_t{(oldest + k) % x->depth} * x->in_row_bytes;
    RealignRow(*x, x->by_age.get(), out);
  } else {
    std::memcpy(out, base, x->out_row_bytes);
  }
  ++x->rows_emitted;
  x->pos.Produced(o, x->out_row_bytes);
  return result | IP_ROW_PRODUCED;
}

}  // namespace
}  // namespace imaging::realign

const IpXformFuncs XformRealign = imaging::realign::Base::Table({
    .setInputTraits = imaging::realign::SetInputTraits,
    .setArgs = imaging::realign::SetArgs,
    .getActualTraits = imaging::realign::GetActualTraits,
    .convert = imaging::realign::Convert,
});

namespace imaging::simd {

void BlendRowsScalar(const uint8_t* r, const uint8_t* s, const uint8_t* w, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((r[i] * (16 - w[i]) + s[i] * w[i]) >> 4);
}

}  // namespace imaging::simd
