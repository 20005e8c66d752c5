// libjpeg's encoder and decoder as references for the JPEG transform, a
// synthetic scan-like page, and a loop that runs bytes through ipConvert.
// Shared by the imaging tests, the benchmark and nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pipeline.h"

namespace jpegtest {

struct Image {
  int width = 0;
  int height = 0;
  int components = 3;  // 1 grey, 3 RGB
  std::vector<uint8_t> samples;  // interleaved rows
};

// Gradients, edges and noise: content that exercises every coefficient.
Image MakeTestImage(int width, int height, int components, uint32_t seed = 1);
// One flat colour: DC-only blocks.
Image MakeFlatImage(int width, int height, int components, uint8_t a, uint8_t b, uint8_t c);
// A scanned page: white paper, lines of dark text strokes and a photo region.
Image MakeScanPage(int width, int height, uint32_t seed = 7);
// A grey page of fine print and a halftone picture: most blocks carry many
// coefficients.
Image MakeGreyPrintPage(int width, int height, uint32_t seed = 11);

struct EncodeOptions {
  int quality = 75;
  int h_samp = 1;  // luma sampling factors; chroma is 1 × 1
  int v_samp = 1;
  bool optimize = false;
  int restart_mcus = 0;
  int restart_rows = 0;
  // Kinds the decoder refuses.
  bool progressive = false;
  bool arithmetic = false;
  bool scan_per_component = false;  // sequential, one scan for each component
  // The luminance AC codes of the compact header's strict blocks: the one
  // 15-bit code of the standard table becomes a 16-bit one.
  bool strict_luma_ac = false;
  // A luminance DC table whose code for a zero difference is 14 bits long:
  // longer than the decoder looks up in one step.
  bool long_dc_zero = false;
};

// libjpeg's encoder; empty on failure.
std::vector<uint8_t> EncodeJpeg(const Image& image, const EncodeOptions& options);
// libjpeg's decoder to YCbCr (grey for one component), integer DCT, no fancy
// upsampling; empty on failure.
std::vector<uint8_t> DecodeWithLibjpeg(const std::vector<uint8_t>& jpeg, int* width = nullptr,
                                       int* height = nullptr, int* components = nullptr);
// The same, but colour comes out as RGB by libjpeg's own conversion.
std::vector<uint8_t> DecodeToRgbWithLibjpeg(const std::vector<uint8_t>& jpeg);

// The same into `out`, which the caller keeps between runs; false when the
// image does not fit or libjpeg fails.
bool DecodeWithLibjpegInto(const std::vector<uint8_t>& jpeg, bool rgb, uint8_t* out, size_t capacity);

struct PipelineRun {
  std::vector<uint8_t> output;
  WORD last_result = 0;  // the result that ended the run
  bool done = false;     // IP_DONE without an error bit
  IpTraits out_traits = {};
};

// Runs `bytes` through a pipeline of `records` (with `traits` as its input
// traits unless null), offering input in pieces of `in_piece` bytes and
// taking output in pieces of `out_piece` bytes (0: as much as the caller's
// buffer of the whole image holds).
PipelineRun RunPipeline(const std::vector<IpXformRecord>& records, const IpTraits* traits,
                        const std::vector<uint8_t>& bytes, size_t in_piece, size_t out_piece);
// The same with all output straight into `out`, which the caller keeps between
// runs; the bytes produced, 0 on a failure.
size_t RunPipelineInto(const std::vector<IpXformRecord>& records, const IpTraits* traits,
                       const std::vector<uint8_t>& bytes, size_t in_piece, uint8_t* out, size_t capacity);
// The record of the JPEG transform with its two arguments.
IpXformRecord JpegRecord(intptr_t layout = 0, intptr_t strict = 0);
// The same for a pipeline of the JPEG transform alone.
PipelineRun RunJpegPipeline(const std::vector<uint8_t>& bytes, size_t in_piece, size_t out_piece,
                            intptr_t layout = 0, intptr_t strict = 0);

// The entropy-coded data of a libjpeg file: from behind its SOS segment to its
// end, EOI included.
std::vector<uint8_t> EntropyData(const std::vector<uint8_t>& jpeg);

// How far two decodings of one image lie apart, sample by sample; the first
// sample at the largest difference. Images of different sizes are compared
// as far as both go.
struct SampleDifference {
  int largest = 0;
  size_t largest_at = 0;
  double mean = 0;
};
SampleDifference Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace jpegtest
