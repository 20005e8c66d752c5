// One MCU at a time from the entropy-coded data into the band, with the
// markers that may appear between MCUs: restarts, the line count and the end
// of the image. Every attempt starts from a saved copy of the reader and the
// predictors and goes back to it when the input ran short.
#include <algorithm>
#include <cstring>

#include "jpeg/decoder.h"
#include "jpeg/tables.h"
#include "platform/debug_output.h"

namespace imaging::jpeg {
namespace {

void Fail(Decoder& d, Error e) {
  if (d.error == Error::kNone) d.error = e;
}

int BlockError(Decoder& d, Error e) {
  Fail(d, e);
  return 0;
}

// Decodes one block into d.block (all zero before), noting every coefficient
// it sets in d.touched (`touched` counts them). Returns the number of
// coefficients seen (1 when only the DC term), or 0 on an error.
int DecodeBlock(Decoder& d, Component& c, BitReader& br, int& touched) {
  const HuffmanTable& dc = d.dc[c.td];
  const HuffmanTable& ac = d.ac[c.ta];
  int32_t* block = d.block;

  if (br.bits < 32) br.Fill();
  const int s = DecodeSymbol(br, dc);
  if (s < 0) return BlockError(d, Error::kBadHuffmanCode);
  int32_t diff = 0;
  if (s != 0) {
    diff = Extend(br.Peek(s), s);
    br.Skip(s);
  }
  c.predictor = std::clamp(c.predictor + diff, -32768, 32767);
  block[0] = c.predictor;

  int k = 1;
  int last = 1;
  while (k < 64) {
    if (br.bits < 32) br.Fill();
    const int32_t fast = ac.fast_ac[br.Peek(kAcFastBits)];
    if (fast != 0) {
      // Code and value in one lookup.
      br.Skip(fast & 0xFF);
      k += (fast >> 8) & 0xFF;
      if (k > 63) return BlockError(d, Error::kSyntax);
      block[kNaturalOrder[k]] = fast >> 16;
      d.touched[touched++] = kNaturalOrder[k];
      last = ++k;
      continue;
    }
    const int rs = DecodeSymbol(br, ac);
    if (rs < 0) return BlockError(d, Error::kBadHuffmanCode);
    const int run = rs >> 4;
    const int size = rs & 15;
    if (size != 0) {
      k += run;
      if (k > 63) return BlockError(d, Error::kSyntax);
      const int32_t v = Extend(br.Peek(size), size);
      br.Skip(size);
      block[kNaturalOrder[k]] = v;
      d.touched[touched++] = kNaturalOrder[k];
      last = ++k;
    } else if (run == 15) {
      k += 16;
    } else if (run == 0) {
      return last;  // end of block
    } else {
      return BlockError(d, Error::kSyntax);
    }
  }
  // All 64 coefficients without an end-of-block code.
  if (k > 64 || d.strict_blocks) return BlockError(d, Error::kSyntax);
  return last;
}

void ResetPredictors(Decoder& d) {
  for (Component& c : d.comp) c.predictor = 0;
}

enum class MarkerStep { kNone, kHandled, kNeedInput, kEndOfImage, kError };

// A marker where the reader stands, with only fill bits before it. kNone: no
// marker here, decode on.
MarkerStep NextMarker(Decoder& d) {
  BitReader& br = d.br;
  const bool restart_due = d.restart_interval != 0 && d.since_restart >= d.restart_interval;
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

void ClearBlock(Decoder& d, int touched) {
  d.block[0] = 0;
  for (int i = 0; i < touched; ++i) d.block[d.touched[i]] = 0;
}

struct Saved {
  BitReader br;
  int32_t predictor[4];
};

McuResult DecodeBlocksWith(Decoder& d, BitReader& br) {
  const size_t column = size_t{d.mcu_col};
  for (int i = 0; i < d.ncomp; ++i) {
    Component& c = d.comp[i];
    for (int v = 0; v < c.v; ++v) {
      uint8_t* row = c.rows + size_t(v) * 8 * c.stride + column * size_t(c.h) * 8;
      for (int h = 0; h < c.h; ++h) {
        int touched = 0;
        const int seen = DecodeBlock(d, c, br, touched);
        if (seen == 1) {
          FillDc(simd::Dequantise(d.block[0], d.quant_natural[c.tq][0]), row + h * 8, c.stride);
        } else if (seen > 1) {
          d.kernels->idct(d.block, d.quant_natural[c.tq], row + h * 8, c.stride);
        }
        ClearBlock(d, touched);
        if (seen == 0) return McuResult::kError;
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

}  // namespace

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
  Saved saved{d.br, {}};
  for (int i = 0; i < 4; ++i) saved.predictor[i] = d.comp[i].predictor;

  const McuResult result = DecodeBlocks(d);
  if (d.br.Overran()) {
    // The blocks ran into the end of the input or into a marker: what they
    // decoded from the zeros fed there does not count.
    const bool marker = d.br.at_marker;
    const uint8_t* at = d.br.cur;
    d.error = Error::kNone;
    for (int i = 0; i < 4; ++i) d.comp[i].predictor = saved.predictor[i];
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

}  // namespace imaging::jpeg
