// The JPEG transform against libjpeg's decoder, on files made by libjpeg's
// encoder: the same samples within 2 levels, and on average within 0.35.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/jpeg_support.h"

namespace {

using jpegtest::EncodeOptions;
using jpegtest::Image;

// Runs a table of image shapes and encoder settings through two decoders and compares their output
// byte by byte. For each case the test makes an image, encodes it once, and gives the same JPEG
// bytes to libjpeg and to the pipeline. Compare then reduces the two buffers to one worst
// difference and a mean per component, which the test holds to its limits.
struct Difference {
  int max = 0;
  double mean[3] = {};
};

// Walks a and indexes b alongside, so b must be at least as long. The component is i % components,
// which fits interleaved samples without row padding: with 3 components, byte 7 counts towards
// component 1.
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int components) {
  Difference d;
  double sum[3] = {};
  for (size_t i = 0; i < a.size(); ++i) {
    const int diff = std::abs(int(a[i]) - int(b[i]));
    d.max = std::max(d.max, diff);
    sum[i % components] += diff;
  }
  const double per = double(a.size()) / components;
  for (int c = 0; c < components; ++c) d.mean[c] = sum[c] / per;
  return d;
}

struct ReferenceCase {
  const char* name;
  int width, height, components;
  EncodeOptions options;
};

// Options are mostly given by position, so they depend on the member order of EncodeOptions;
// members left out take their defaults.
const ReferenceCase kCases[] = {
    {"444 q75", 64, 48, 3, {75, 1, 1}},
    {"422 q75", 64, 48, 3, {75, 2, 1}},
    {"420 q75", 64, 48, 3, {75, 2, 2}},
    {"grey q75", 64, 48, 1, {75}},
    {"444 q25", 200, 120, 3, {25, 1, 1}},
    {"420 q50", 200, 120, 3, {50, 2, 2}},
    {"422 q90", 200, 120, 3, {90, 2, 1}},
    {"444 q100", 96, 64, 3, {100, 1, 1}},
    {"420 q100", 96, 64, 3, {100, 2, 2}},
    {"grey q100", 96, 64, 1, {100}},
    {"422 optimised", 150, 90, 3, {80, 2, 1, true}},
    {"grey optimised", 150, 90, 1, {60, 1, 1, true}},
    {"420 restart every MCU", 77, 53, 3, {75, 2, 2, false, 1}},
    {"444 restart every 2 rows", 77, 53, 3, {85, 1, 1, false, 0, 2}},
    {"grey restart 5 MCUs", 77, 53, 1, {70, 1, 1, true, 5}},
    {"420 odd size", 33, 17, 3, {75, 2, 2}},
    {"422 odd size", 1, 1, 3, {75, 2, 1}},
    {"444 tall narrow", 9, 300, 3, {75, 1, 1}},
    {"grey odd size", 31, 45, 1, {75}},
    {"420 wide", 1001, 19, 3, {75, 2, 2, true, 0, 1}},
    {"grey, a zero DC difference on a long code", 64, 48, 1, {.quality = 75, .long_dc_zero = true}},
    {"444, a zero DC difference on a long code", 64, 48, 3, {.quality = 90, .long_dc_zero = true}},
};

TEST(JpegReference, MatchesLibjpegWithinTolerance) {
  for (const ReferenceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Image image = jpegtest::MakeTestImage(c.width, c.height, c.components);
    const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg(image, c.options);
    ASSERT_FALSE(jpeg.empty());
    const std::vector<uint8_t> expected = jpegtest::DecodeWithLibjpeg(jpeg);
    const jpegtest::PipelineRun run = jpegtest::RunJpegPipeline(jpeg, 4096, 0);
    ASSERT_TRUE(run.done) << std::hex << run.last_result;
    // Compare relies on equal sizes, so a mismatch has to end the test here.
    ASSERT_EQ(run.output.size(), expected.size());
    const Difference d = Compare(run.output, expected, c.components);
    EXPECT_LE(d.max, 2);
    // On a tiny image a few off-by-one samples would dominate the mean: at 1x1 a single difference
    // of 1 gives 1.0. The 33x17 case (561 pixels) is also held to the maximum alone.
    if (c.width * c.height >= 1024) {
      for (int k = 0; k < c.components; ++k) EXPECT_LE(d.mean[k], 0.35) << "component " << k;
    }
    EXPECT_EQ(run.out_traits.iRowPixels, c.width);
    EXPECT_EQ(run.out_traits.lNumRows, c.height);
  }
}

}  // namespace
