// The JPEG decoder's instance and the pieces that work on it: the header
// parser, the MCU decoder, the inverse transform and the band output. Each
// piece is in its own file and can be tested alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/pipeline.h"
#include "jpeg/huffman.h"
#include "simd/kernels.h"

namespace imaging::jpeg {

inline constexpr uint32_t kJpegMagic = 0x1CE5CA7E;
inline constexpr DWORD kHeaderBytes = 17000;
inline constexpr DWORD kMinInputBytes = 3648;
inline constexpr int kMaxBlocksPerMcu = 10;

enum class Error : uint8_t {
  kNone,
  kMarkerExpected,
  kBadSegment,
  kRestartMissing,
  kBadHuffmanCode,
  kUnsupported,
  kSyntax,
  kIllegalMarker,
};

struct Component {
  int h = 1, v = 1;  // sampling factors
  int tq = 0;        // quantisation table
  int td = 0, ta = 0;  // DC and AC Huffman tables
  int32_t predictor = 0;
  uint8_t* rows = nullptr;  // V × 8 rows of the band
  size_t stride = 0;
  uint16_t* columns = nullptr;  // output column → sample column, for uneven ratios
};

struct Decoder {
  uint32_t magic = kJpegMagic;
  IpTraits traits = {};
  // Frame.
  bool frame_seen = false;
  int ncomp = 0;
  Component comp[4];
  int hmax = 1, vmax = 1;
  uint32_t width = 0;
  uint32_t lines = 0;  // 0 = unknown until a DNL segment says
  uint32_t mcus_per_row = 0;
  int mcu_height = 8;
  // Tables, pre-scaled quantisers in zigzag order.
  int32_t quant[4][64] = {};
  int32_t quant_natural[4][64] = {};  // the same in natural order, for the transform
  bool quant_defined[4] = {};
  HuffmanTable dc[4], ac[4];
  // Scan.
  uint16_t restart_interval = 0;
  uint32_t since_restart = 0;
  int expected_restart = 0;
  // Arguments.
  intptr_t layout = 0;  // 0: one interleaved pixel row per call
  bool strict_blocks = false;
  // Progress.
  bool compact = false;
  bool band_ready = false;
  bool end_of_image = false;
  uint32_t mcu_col = 0;
  uint32_t band_row = 0;  // rows of the ready band already delivered
  uint32_t rows_delivered = 0;
  DWORD out_pos = 0;
  DWORD in_pos = 0;
  BitReader br;
  // The inverse transform and the row interleave of the CPU's level, picked
  // once for the instance.
  const simd::Kernels* kernels = &simd::ActiveKernels();
  Error error = Error::kNone;  // sticky until reported
  std::unique_ptr<uint8_t[]> band;
  std::unique_ptr<uint16_t[]> column_maps;
  // The block being decoded, as decoded (the transform dequantises it); all
  // zero between blocks. Slot 64 takes what the decoder stores past the end.
  alignas(32) int32_t block[64 + 1] = {};
};

// Header: markers up to the scan, or the compact header. Sets the frame, the
// tables, the band and the traits; `used` is the header's length.
Error ParseHeader(Decoder& d, const uint8_t* data, size_t size, size_t* used);
// Pre-scales a quantisation table given in zigzag order.
void PrescaleQuant(const uint8_t zigzag_q[64], int32_t out[64]);

enum class McuResult { kDecoded, kNeedInput, kEndOfImage, kError };
// Decodes MCUs from d.br into the band from column d.mcu_col on, advancing
// it, until the row of MCUs is complete or the image ends (kDecoded), or an
// MCU is not decoded (its result).
McuResult DecodeMcuRow(Decoder& d);

// The inverse transform of a block whose only term is its DC coefficient,
// dequantised (the others go through the kernels' idct).
void FillDc(int32_t dc, uint8_t* out, size_t stride);

// Band output: bytes per convert call in the chosen layout, and one call's rows.
size_t OutputBytes(const Decoder& d);
void DeliverRows(const Decoder& d, uint8_t* out);
// Allocates the band, filled with each component's neutral value, and the
// column maps once the frame is known.
bool AllocateBand(Decoder& d);

}  // namespace imaging::jpeg
