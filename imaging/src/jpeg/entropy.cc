// One MCU at a time from the entropy-coded data into the band, with the
// markers that may appear between MCUs: restarts, the line count and the end
// of the image. Every attempt starts from a saved copy of the reader and the
// predictors and goes back to it when the input ran short.
#include <algorithm>
#include <array>
#include <cstring>

#include "jpeg/decoder.h"
#include "jpeg/tables.h"
#include "platform/debug_output.h"

namespace imaging::jpeg {
namespace {

void Fail(Decoder& d, Error e) {
  if (d.error == Error::kNone) d.error = e;
}

// Where a coefficient goes, by the zigzag position just past it (the count
// of coefficients so far, see HuffmanTable::coef): past the block's end, and
// for the steps that are no coefficient, slot 64, which nothing reads.
constexpr auto kSlotAfter = [] {
  std::array<uint8_t, 256> slot{};
  for (size_t k = 0; k < slot.size(); ++k) slot[k] = k >= 1 && k <= 64 ? kNaturalOrder[k - 1] : 64;
  return slot;
}();
// From any position before the end, a bad run lands past it and short of where
// an end of block lands, and so does the longest run.
static_assert(1 + kStepBadRun > 64 && 63 + kStepBadRun <= kStepEndOfBlock && 63 + 16 <= kStepEndOfBlock &&
              63 + kStepEndOfBlock < 256);

// The entry of a code longer than the coefficient lookup takes, with its bits
// taken (and counted in the entry, which is never 0 so); 0 when no code
// matches. Needs 32 bits.
[[gnu::noinline]] int32_t SlowCoefficient(BitReader& br, const HuffmanTable& table, bool dc) {
  const int before = br.bits;
  const int symbol = DecodeSymbol(br, table);
  if (symbol < 0) return 0;
  const int size = symbol & 15;
  int32_t value = 0;
  if (size != 0) {
    value = Extend(br.Peek(size), size);
    br.Skip(size);
  }
  const int used = before - br.bits;
  return static_cast<int32_t>(static_cast<uint32_t>(value) << 16 |
                              static_cast<uint32_t>(CoefStep(symbol, dc) << 8 | used));
}

// The entry of a code that the lookup found without its value bits (see
// HuffmanTable::coef), its bits taken: the value bits are read here. They
// number at least one, or they would have fitted.
template <bool kDc>
inline int32_t WithValueBits(BitReader& br, int32_t code) {
  br.Fill();
  const int length = (code >> 8) & 0xFF;
  const int symbol = (code >> 16) & 0xFF;
  const int size = symbol & 15;
  const int used = length + size;
  const int32_t value = Extend(br.Peek(used) & ((1u << size) - 1), size);
  br.Skip(used);
  br.Fill();
  const int step = kDc ? 0 : (symbol >> 4) + 1;
  return static_cast<int32_t>(static_cast<uint32_t>(value) << 16 | static_cast<uint32_t>(step << 8 | used));
}

// The next entry of `table`, its bits taken: one lookup in the common case.
// 0 when no code matches. Needs kBits buffered (or zeros fed); where the
// code takes more, the buffer is filled again behind it.
template <bool kDc>
inline int32_t NextCoefficient(BitReader& br, const HuffmanTable& table) {
  constexpr int kBits = kDc ? kDcCoefBits : kCoefBits;
  const int32_t e = table.coef[br.Peek(kBits)];
  if ((e & 0xFF) != 0) {
    br.Skip(e & 0xFF);
    return e;
  }
  if (e != 0) return WithValueBits<kDc>(br, e);
  br.Fill();
  BitReader copy = br;  // as in Fill
  const int32_t slow = SlowCoefficient(copy, table, kDc);
  br = copy;
  br.Fill();
  return slow;
}

// Codes found by the lookup alone that a fill leaves room for: the DC code
// and the first AC codes of a block, then the AC codes between fills.
constexpr int kCodesPerFill = 4;
static_assert(kDcCoefBits + kCodesPerFill * kCoefBits <= 56);

enum class Block { kError, kDcOnly, kFull };

// Decodes one block into `block`, all zero before but for slot 64.
Block DecodeBlock(Decoder& d, Component& c, BitReader& br, int32_t* block) {
  br.Fill();
  const int32_t dc = NextCoefficient<true>(br, d.dc[c.td]);
  if (dc == 0) return Fail(d, Error::kBadHuffmanCode), Block::kError;
  c.predictor = std::clamp(c.predictor + (dc >> 16), -32768, 32767);
  block[0] = c.predictor;

  const HuffmanTable& ac = d.ac[c.ta];
  unsigned k = 1;  // zigzag position of the next coefficient
  // Unrolled, the codes between fills need no count kept and tested.
  for (bool more = true; more; br.Fill()) {
#pragma GCC unroll kCodesPerFill
    for (int i = 0; i < kCodesPerFill; ++i) {
      const int32_t e = NextCoefficient<false>(br, ac);
      if (e == 0) return Fail(d, Error::kBadHuffmanCode), Block::kError;
      k += static_cast<unsigned>(e >> 8) & 0xFF;
      block[kSlotAfter[k]] = e >> 16;
      more = k < 64;
      if (!more) break;
    }
  }
  if (k > kStepEndOfBlock) return k == kStepEndOfBlock + 1 ? Block::kDcOnly : Block::kFull;
  // All 64 coefficients without an end-of-block code; or a run past them.
  if (k > 64 || d.strict_blocks) return Fail(d, Error::kSyntax), Block::kError;
  return Block::kFull;
}

void ResetPredictors(Decoder& d) {
  for (Component& c : d.comp) c.predictor = 0;
}

enum class MarkerStep { kNone, kHandled, kNeedInput, kEndOfImage, kError };

// A marker where the reader stands, with only fill bits before it. kNone: no
// marker here, decode on.
bool RestartDue(const Decoder& d) { return d.restart_interval != 0 && d.since_restart >= d.restart_interval; }

MarkerStep NextMarker(Decoder& d) {
  BitReader& br = d.br;
  const bool restart_due = RestartDue(d);
  br.Fill();
  if (!br.at_marker) {
    if (!restart_due) return MarkerStep::kNone;
    if (br.OnlyFillLeft() && br.fed > 0) return MarkerStep::kNeedInput;  // the marker may follow
    Fail(d, Error::kRestartMissing);
    return MarkerStep::kError;
  }
  if (!br.OnlyFillLeft()) {
    if (!restart_due) return MarkerStep::kNone;
    Fail(d, Error::kRestartMissing);
    return MarkerStep::kError;
  }
  const int m = br.cur[1];
  if (m >= 0xD0 && m <= 0xD7) {
    if (!restart_due || (m & 7) != d.expected_restart) {
      Fail(d, Error::kIllegalMarker);
      return MarkerStep::kError;
    }
    br.Restart(2);
    d.since_restart = 0;
    d.expected_restart = (d.expected_restart + 1) & 7;
    ResetPredictors(d);
    return MarkerStep::kHandled;
  }
  if (m == 0xD9) {
    br.Restart(2);
    d.end_of_image = true;
    return MarkerStep::kEndOfImage;
  }
  if (m == 0xDC) {
    if (br.end - br.cur < 6) return MarkerStep::kNeedInput;
    const int length = (br.cur[2] << 8) | br.cur[3];
    const uint32_t lines = static_cast<uint32_t>((br.cur[4] << 8) | br.cur[5]);
    if (length != 4 || lines == 0) {
      Fail(d, Error::kBadSegment);
      return MarkerStep::kError;
    }
    if (d.lines == 0) d.lines = lines;
    br.Restart(6);
    return MarkerStep::kHandled;
  }
  Fail(d, Error::kIllegalMarker);
  return MarkerStep::kError;
}

// Handles markers until the data goes on (kNone) or something else happens.
MarkerStep HandleMarkers(Decoder& d) {
  MarkerStep step;
  do {
    step = NextMarker(d);
  } while (step == MarkerStep::kHandled);
  return step;
}

void Report(const Decoder& d) {
  switch (d.error) {
    case Error::kSyntax:
      OutputDebugStringA("-->JPEG_DECOMPRESSION: parse_block: syntax error\n");
      break;
    case Error::kBadHuffmanCode:
      OutputDebugStringA("-->JPEG_DECOMPRESSION: aux code  not found\n");
      OutputDebugStringA("-->JPEG_DECOMPRESSION: jparse aux code BAD_HUFF_CODE\n");
      break;
    case Error::kIllegalMarker:
      OutputDebugStringA("-->JPEG_DECOMPRESSION: handleMarkerInStream: illegal marker\n");
      break;
    default:
      break;
  }
}

// The reader and the predictors before an MCU, to go back to.
struct Saved {
  BitReader br;
  int32_t predictor[4];

  explicit Saved(const Decoder& d, const BitReader& reader) : br(reader) {
    for (int i = 0; i < 4; ++i) predictor[i] = d.comp[i].predictor;
  }
  void RestorePredictors(Decoder& d) const {
    for (int i = 0; i < 4; ++i) d.comp[i].predictor = predictor[i];
  }
};

McuResult DecodeBlocksWith(Decoder& d, BitReader& br) {
  const size_t column = size_t{d.mcu_col};
  int32_t* block = d.block;
  for (int i = 0; i < d.ncomp; ++i) {
    Component& c = d.comp[i];
    for (int v = 0; v < c.v; ++v) {
      uint8_t* row = c.rows + size_t(v) * 8 * c.stride + column * size_t(c.h) * 8;
      for (int h = 0; h < c.h; ++h) {
        switch (DecodeBlock(d, c, br, block)) {
          case Block::kDcOnly:
            FillDc(simd::Dequantise(block[0], d.quant_natural[c.tq][0]), row + h * 8, c.stride);
            block[0] = 0;
            break;
          case Block::kFull:
            d.kernels->idct(block, d.quant_natural[c.tq], row + h * 8, c.stride);  // clears the block
            break;
          case Block::kError:
            std::memset(block, 0, 64 * sizeof *block);
            return McuResult::kError;
        }
      }
    }
  }
  return McuResult::kDecoded;
}

// The reader is worked on in a local copy through the MCU, saved back once:
// a reader whose address never escapes stays in registers, where the block's
// stores would otherwise force it through memory at every coefficient.
McuResult DecodeBlocks(Decoder& d) {
  BitReader br = d.br;
  const McuResult result = DecodeBlocksWith(d, br);
  d.br = br;
  return result;
}

// The next MCU from d.br into the band at column d.mcu_col, with the markers
// before and after it.
McuResult DecodeMcu(Decoder& d) {
  switch (HandleMarkers(d)) {
    case MarkerStep::kNone:
      break;
    case MarkerStep::kNeedInput:
      return McuResult::kNeedInput;
    case MarkerStep::kEndOfImage:
      return McuResult::kEndOfImage;
    default:
      Report(d);
      return McuResult::kError;
  }
  const Saved saved(d, d.br);

  const McuResult result = DecodeBlocks(d);
  if (d.br.Overran()) {
    // The blocks ran into the end of the input or into a marker: what they
    // decoded from the zeros fed there does not count.
    const bool marker = d.br.at_marker;
    const uint8_t* at = d.br.cur;
    d.error = Error::kNone;
    saved.RestorePredictors(d);
    if (!marker) {
      d.br = saved.br;
      return McuResult::kNeedInput;
    }
    // A marker inside an MCU: only the end of the image may cut it short.
    d.br.cur = at;
    d.br.Restart(0);
    if (at[1] == 0xD9) {
      d.br.Restart(2);
      d.end_of_image = true;
      return McuResult::kEndOfImage;
    }
    Fail(d, Error::kIllegalMarker);
    Report(d);
    return McuResult::kError;
  }
  if (result == McuResult::kError) {
    Report(d);
    return result;
  }
  ++d.since_restart;
  // A marker right behind the MCU is taken now, so that the end of the image
  // is known as soon as its last MCU is.
  const MarkerStep after = HandleMarkers(d);
  if (after == MarkerStep::kError) {
    Report(d);
    return McuResult::kError;
  }
  return McuResult::kDecoded;
}

// MCUs back to back while only entropy-coded data lies ahead: no restart due,
// no marker met and the input not run out, so that the markers before and
// after each MCU need no look. An MCU that meets a marker, the end of the
// input or an error is undone and left to DecodeMcu, which takes it from the
// same state, so the outcome is that of MCU by MCU. The row's last MCU is
// always left to it, for the marker that may follow the row.
void DecodeRun(Decoder& d) {
  BitReader br = d.br;
  while (d.mcu_col + 1 < d.mcus_per_row && !RestartDue(d) && !br.at_marker && br.fed == 0) {
    const Saved saved(d, br);
    if (DecodeBlocksWith(d, br) != McuResult::kDecoded || br.at_marker || br.fed != 0) {
      br = saved.br;
      saved.RestorePredictors(d);
      d.error = Error::kNone;
      break;
    }
    ++d.mcu_col;
    ++d.since_restart;
  }
  d.br = br;
}

}  // namespace

McuResult DecodeMcuRow(Decoder& d) {
  for (;;) {
    DecodeRun(d);
    const McuResult m = DecodeMcu(d);
    if (m != McuResult::kDecoded) return m;
    if (++d.mcu_col == d.mcus_per_row || d.end_of_image) return m;
  }
}

}  // namespace imaging::jpeg
