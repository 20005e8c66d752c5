// XformScale: resizes bilevel, grey or RGB rows by independent horizontal and
// vertical factors. Each input row is scaled across, then turned into the
// output rows that fall on it; those beyond the first wait in a queue and are
// handed out by the following calls. Bilevel rows are scaled as bytes of 0 or
// 255 and turned back into bits after each direction.
#include <algorithm>
#include <cstring>
#include <utility>

#include "row_xform.h"
#include "scale/scale_rows.h"
#include "xforms.h"

namespace imaging::scale {
namespace {

constexpr uint32_t kOne = 0x10000;  // 1.0 in 16.16
// No input row turns into more output rows than this.
constexpr uint32_t kMaxRowsPerInputRow = 7;

enum class PixelKind { kBilevel = 0, kGrey = 1, kRgb = 2 };

enum class VerticalMode {
  kCopy,    // factor 1
  kBlend,   // enlargement between the two most recent rows
  kRepeat,  // enlargement by repeating rows
  kArea,    // reduction, rows weighted by the part of the output row they cover
  kPick,    // reduction by dropping rows
};

struct Scale {
  static constexpr uint32_t kMagic = 0x1CE5CA7E;
  uint32_t magic = kMagic;
  IpTraits in_traits = {};
  IpTraits out_traits = {};
  PixelKind kind = PixelKind::kGrey;
  int channels = 1;
  uint32_t h_factor = kOne;  // 16.16
  uint32_t v_factor = kOne;
  bool fast = false;
  size_t in_row_bytes = 0;
  size_t out_row_bytes = 0;
  uint32_t out_width = 0;
  uint32_t h_inverse = kOne;  // 2^32 / factor
  uint32_t v_inverse = kOne;
  // Picked when the traits are known.
  HorizontalTaps taps;
  ApplyTaps apply = nullptr;
  const uint8_t* h_binarize = nullptr;  // bilevel only
  const uint8_t* v_binarize = nullptr;
  VerticalMode vertical = VerticalMode::kCopy;
  // Working rows of out_width × channels samples.
  HeapArray<uint8_t> unpacked;  // a bilevel input row as bytes
  HeapArray<uint8_t> older, newer, scratch;
  HeapArray<uint64_t> sums;  // area reduction
  uint64_t sum_weight = 0;
  uint64_t rows_taken = 0;
  uint64_t v_next = 0;  // reduction: where the current output row ends (16.16 rows)
  uint32_t phase = 0;   // enlargement: 16.16 within the current input row
  // Finished output rows waiting to be handed out.
  HeapArray<uint8_t> queue;
  uint32_t queue_rows = 0;
  uint32_t queued = 0;
  uint32_t handed = 0;
  uint32_t rows_out = 0;
  RowPositions pos;
};

using Base = RowXform<Scale>;

size_t Samples(const Scale& x) { return size_t{x.out_width} * static_cast<size_t>(x.channels); }

WORD SetInputTraits(IP_XFORM_HANDLE h, const IpTraits* traits) {
  Scale* x = Base::Get(h);
  if (x == nullptr || traits == nullptr || traits->iRowPixels <= 0) return IP_FATAL_ERROR;
  const int bits = traits->iPixelBits, components = traits->iPixelComponents;
  if (bits == 1 && components == 1) {
    x->kind = PixelKind::kBilevel;
  } else if (bits == 8 && components == 1) {
    x->kind = PixelKind::kGrey;
  } else if (bits == 24 && components == 3) {
    x->kind = PixelKind::kRgb;
  } else {
    return IP_FATAL_ERROR;
  }
  if (static_cast<uint32_t>(traits->iRowPixels) > kMaxScaleWidth) return IP_FATAL_ERROR;
  x->channels = x->kind == PixelKind::kRgb ? 3 : 1;
  x->in_traits = *traits;
  x->in_row_bytes = RowBytes(traits->iRowPixels, bits);
  return IP_DONE;
}

// A factor in 8.24 as 16.16, rounded. Zero when it is not positive or rounds
// to nothing.
uint32_t Factor(intptr_t word) {
  if (word <= 0 || word > intptr_t{0x7FFFFFFF}) return 0;
  return static_cast<uint32_t>((static_cast<uint64_t>(word) + 128) >> 8);
}

WORD SetArgs(IP_XFORM_HANDLE h, const intptr_t args[8], const BYTE* /*arg_data*/) {
  Scale* x = Base::Get(h);
  if (x == nullptr || args == nullptr) return IP_FATAL_ERROR;
  const uint32_t hf = Factor(args[0]), vf = Factor(args[1]);
  if (hf == 0 || vf == 0) return IP_FATAL_ERROR;
  x->h_factor = hf;
  x->v_factor = vf;
  x->fast = args[2] != 0;
  return IP_DONE;
}

uint32_t Inverse(uint32_t factor, bool round_up) {
  const uint64_t q = ((uint64_t{1} << 32) + (round_up ? factor - 1 : 0)) / factor;
  return static_cast<uint32_t>(std::min<uint64_t>(q, 0xFFFFFFFF));
}

// Chooses the row routines and sizes the working rows once the traits are known.
bool Prepare(Scale& x) {
  const bool bilevel = x.kind == PixelKind::kBilevel;
  const bool h_reduce = x.h_factor < kOne, v_reduce = x.v_factor < kOne;
  // Bilevel rows reduced downwards are always ORed and grey rows enlarged
  // downwards always blended: the fast flag then goes for both directions.
  if (bilevel ? v_reduce : x.v_factor > kOne) x.fast = false;
  const bool fast_v = x.fast;
  const bool fast_h = x.fast && (bilevel || h_reduce);
  const HorizontalMode hmode = fast_h     ? HorizontalMode::kPick
                               : h_reduce ? HorizontalMode::kArea
                                          : HorizontalMode::kInterpolate;
  x.h_inverse = Inverse(x.h_factor, false);
  // Rounded up so that an input row never yields more than ceil(factor) rows.
  x.v_inverse = Inverse(x.v_factor, !v_reduce);
  if (x.v_factor == kOne) {
    x.vertical = VerticalMode::kCopy;
  } else if (v_reduce) {
    x.vertical = fast_v ? VerticalMode::kPick : VerticalMode::kArea;
  } else {
    x.vertical = fast_v ? VerticalMode::kRepeat : VerticalMode::kBlend;
  }
  x.v_next = x.v_inverse;
  x.apply = ApplyTapsFor(x.channels);
  x.h_binarize = bilevel ? (h_reduce && !fast_h ? AnyInkTable() : NearestTable()) : nullptr;
  x.v_binarize = bilevel ? (x.vertical == VerticalMode::kArea ? AnyInkTable() : NearestTable()) : nullptr;
  x.queue_rows = std::max<uint32_t>(1, (x.v_factor + kOne - 1) >> 16);
  size_t queue_bytes = 0;
  const size_t samples = Samples(x);
  return BuildTaps(hmode, static_cast<uint32_t>(x.in_traits.iRowPixels), x.out_width, x.h_inverse, &x.taps) &&
         CheckedProduct(x.queue_rows, x.out_row_bytes, size_t{kMaxRowsPerInputRow} * kMaxRowBytes, &queue_bytes) &&
         x.queue.Allocate(queue_bytes) && x.older.Allocate(samples) && x.newer.Allocate(samples) &&
         x.scratch.Allocate(samples) && (!bilevel || x.unpacked.Allocate(x.in_row_bytes * 8)) &&
         (x.vertical != VerticalMode::kArea || x.sums.Allocate(samples, 0));
}

WORD GetActualTraits(IP_XFORM_HANDLE h, DWORD, const BYTE*, DWORD* in_used, DWORD* in_next, IpTraits* in_traits,
                     IpTraits* out_traits) {
  Scale* x = Base::Get(h);
  if (x == nullptr || in_used == nullptr || in_next == nullptr || in_traits == nullptr || out_traits == nullptr)
    return IP_FATAL_ERROR;
  *in_used = 0;
  *in_next = 0;
  if (((x->v_factor + kOne - 1) >> 16) > kMaxRowsPerInputRow) return IP_FATAL_ERROR;
  const uint64_t width = (uint64_t{static_cast<uint32_t>(x->in_traits.iRowPixels)} * x->h_factor) >> 16;
  if (width == 0 || width > kMaxScaleWidth) return IP_FATAL_ERROR;
  x->out_width = static_cast<uint32_t>(width);
  x->out_row_bytes = RowBytes(x->out_width, x->in_traits.iPixelBits);
  x->out_traits = x->in_traits;
  x->out_traits.iRowPixels = static_cast<int32_t>(x->out_width);
  if (x->in_traits.lNumRows >= 0) {
    const uint64_t rows = uint64_t{static_cast<uint32_t>(x->in_traits.lNumRows)} * x->v_factor / kOne;
    x->out_traits.lNumRows = static_cast<int32_t>(std::min<uint64_t>(rows, 0x7FFFFFFF));
  }
  if (x->out_row_bytes == 0 || !Prepare(*x)) return IP_FATAL_ERROR;
  *in_traits = x->in_traits;
  *out_traits = x->out_traits;
  return IP_DONE | IP_WANTS_INPUT;
}

// Puts a finished row of samples in the queue, as bits for bilevel images.
bool Queue(Scale& x, uint8_t* samples) {
  if (x.queued >= x.queue_rows) return false;
  uint8_t* dest = x.queue.get() + size_t{x.queued++} * x.out_row_bytes;
  if (x.v_binarize != nullptr) {
    MapSamples(x.v_binarize, samples, x.out_width);
    PackBits(samples, dest, x.out_width);
  } else {
    std::memcpy(dest, samples, x.out_row_bytes);
  }
  return true;
}

void Accumulate(Scale& x, const uint8_t* row, uint64_t weight) {
  for (size_t i = 0; i < Samples(x); ++i) x.sums[i] += row[i] * weight;
  x.sum_weight += weight;
}

bool QueueAverage(Scale& x) {
  const uint64_t w = std::max<uint64_t>(x.sum_weight, 1);
  for (size_t i = 0; i < Samples(x); ++i) {
    x.scratch[i] = static_cast<uint8_t>((x.sums[i] + w / 2) / w);
    x.sums[i] = 0;
  }
  x.sum_weight = 0;
  return Queue(x, x.scratch.get());
}

// The output rows that fall on the input row just scaled across into `newer`.
bool Vertical(Scale& x) {
  const size_t samples = Samples(x);
  switch (x.vertical) {
    case VerticalMode::kCopy:
      return Queue(x, x.newer.get());
    case VerticalMode::kBlend:
      if (x.rows_taken == 0) std::memcpy(x.older.get(), x.newer.get(), samples);
      for (; x.phase < kOne; x.phase += x.v_inverse) {
        Blend(x.older.get(), x.newer.get(), (kOne - x.phase + 4096) >> 13, x.scratch.get(), samples);
        if (!Queue(x, x.scratch.get())) return false;
      }
      x.phase -= kOne;
      std::swap(x.older, x.newer);
      return true;
    case VerticalMode::kRepeat:
      for (; x.phase < kOne; x.phase += x.v_inverse) {
        std::memcpy(x.scratch.get(), x.newer.get(), samples);
        if (!Queue(x, x.scratch.get())) return false;
      }
      x.phase -= kOne;
      return true;
    case VerticalMode::kArea: {
      const uint64_t start = x.rows_taken << 16, end = start + kOne;
      if (end < x.v_next) {
        Accumulate(x, x.newer.get(), kOne >> 8);
        return true;
      }
      Accumulate(x, x.newer.get(), (x.v_next - start) >> 8);
      if (!QueueAverage(x)) return false;
      const uint64_t rest = end - x.v_next;
      x.v_next += x.v_inverse;
      if (rest > 0) Accumulate(x, x.newer.get(), rest >> 8);
      return true;
    }
    case VerticalMode::kPick: {
      const uint64_t end = (x.rows_taken + 1) << 16;
      if (x.v_next - x.v_inverse >= end) return true;
      x.v_next += x.v_inverse;
      return Queue(x, x.newer.get());
    }
  }
  return false;
}

void ScaleAcross(Scale& x, const BYTE* row) {
  const uint8_t* samples = row;
  if (x.kind == PixelKind::kBilevel) {
    UnpackBits(row, x.unpacked.get(), static_cast<size_t>(x.in_traits.iRowPixels));
    samples = x.unpacked.get();
  }
  x.apply(x.taps, samples, x.newer.get());
  if (x.h_binarize != nullptr) MapSamples(x.h_binarize, x.newer.get(), x.out_width);
}

// Hands out the next queued row.
WORD HandOut(Scale& x, DWORD out_avail, BYTE* out, const ConvertOut& o) {
  if (out == nullptr || out_avail < x.out_row_bytes) return IP_FATAL_ERROR;
  std::memcpy(out, x.queue.get() + size_t{x.handed++} * x.out_row_bytes, x.out_row_bytes);
  x.pos.Produced(o, x.out_row_bytes);
  ++x.rows_out;
  if (x.handed < x.queued) return IP_ROW_PRODUCED;
  x.handed = x.queued = 0;
  return IP_ROW_PRODUCED | IP_WANTS_INPUT;
}

WORD Convert(IP_XFORM_HANDLE h, DWORD in_avail, const BYTE* in, DWORD* in_used, DWORD* in_next, DWORD out_avail,
             BYTE* out, DWORD* out_used, DWORD* out_pos) {
  Scale* x = Base::Get(h);
  const ConvertOut o{in_used, in_next, out_used, out_pos};
  if (x == nullptr || x->apply == nullptr || !o.Start(x->pos.in_pos, x->pos.out_pos)) return IP_FATAL_ERROR;
  if (x->handed < x->queued) return HandOut(*x, out_avail, out, o);
  if (in == nullptr) {
    // A partly covered output row is owed only while the page is short of
    // the rows its traits promised.
    const int32_t promised = x->out_traits.lNumRows;
    if (x->vertical != VerticalMode::kArea || x->sum_weight == 0 || promised < 0 ||
        x->rows_out >= static_cast<uint32_t>(promised))
      return IP_DONE;
    if (!QueueAverage(*x)) return IP_FATAL_ERROR;
    return HandOut(*x, out_avail, out, o);
  }
  if (in_avail == 0) return IP_WANTS_INPUT;
  if (in_avail < x->in_row_bytes) return IP_FATAL_ERROR;
  ScaleAcross(*x, in);
  if (!Vertical(*x)) return IP_FATAL_ERROR;
  ++x->rows_taken;
  x->pos.Used(o, x->in_row_bytes);
  if (x->queued == 0) return IP_ROW_CONSUMED | IP_WANTS_INPUT;
  return IP_ROW_CONSUMED | HandOut(*x, out_avail, out, o);
}

}  // namespace
}  // namespace imaging::scale

const IpXformFuncs XformScale = imaging::scale::Base::Table({
    .setInputTraits = imaging::scale::SetInputTraits,
    .setArgs = imaging::scale::SetArgs,
    .getActualTraits = imaging::scale::GetActualTraits,
    .convert = imaging::scale::Convert,
});
