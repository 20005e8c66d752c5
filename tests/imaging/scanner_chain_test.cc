// The chain the scanner builds for a colour JPEG page: JPEG decode, colour
// mode 2 (YCbCr to RGB), flip, realignment. Checked against its stages run
// one at a time, against libjpeg's own RGB output, and for input in pieces of
// any size.
#include <gtest/gtest.h>

#include <cstring>

#include "support/jpeg_support.h"
#include "support/xform_support.h"

namespace {

using iptest::Builtin;
using iptest::Bytes;

constexpr int kWidth = 203;
constexpr int kHeight = 77;

Bytes PageJpeg(int h_samp, int v_samp) {
  return jpegtest::EncodeJpeg(jpegtest::MakeScanPage(kWidth, kHeight, 5), {80, h_samp, v_samp});
}

// The offsets a realigning sensor reports: up to two and a half rows.
const std::vector<uint16_t>& ColumnOffsets() {
  static const std::vector<uint16_t> offsets = [] {
    std::vector<uint16_t> o(kWidth);
    for (size_t x = 0; x < o.size(); ++x) o[x] = uint16_t((x * 7) % 41);
    return o;
  }();
  return offsets;
}

IpXformRecord RealignRecord() {
  IpXformRecord r = Builtin(IP_BUILTIN_REALIGN, {kWidth, 4, 2, 0, 1});
  const uint16_t* p = ColumnOffsets().data();
  std::memcpy(r.aArgData, &p, sizeof p);
  return r;
}

// As the scanner's image reader sets them up.
std::vector<IpXformRecord> ScannerChain() {
  return {Builtin(IP_BUILTIN_JPEG_DECODE), Builtin(IP_BUILTIN_COLOR_SPACE, {2}),
          Builtin(IP_BUILTIN_MIRROR, {0, 1, kHeight}), RealignRecord()};
}
IpTraits ScannerTraits() { return iptest::Traits(kWidth, 24, kHeight); }

Bytes FlipRows(const Bytes& in, size_t row) {
  Bytes out;
  for (size_t r = in.size() / row; r-- > 0;)
    out.insert(out.end(), in.begin() + long(r * row), in.begin() + long((r + 1) * row));
  return out;
}

TEST(ScannerChain, EqualsItsStagesOneAtATimeForAnyInputPieces) {
  const IpTraits traits = ScannerTraits();
  const size_t row = iptest::RowBytes(traits);
  for (const auto& sampling : {std::pair{2, 2}, std::pair{2, 1}, std::pair{1, 1}}) {
    SCOPED_TRACE(testing::Message() << "sampling " << sampling.first << "x" << sampling.second);
    const Bytes jpeg = PageJpeg(sampling.first, sampling.second);
    // Stage by stage: the decoder's rows, mode 2 on them, flipped by hand,
    // then realigned.
    const jpegtest::PipelineRun ycc = jpegtest::RunJpegPipeline(jpeg, 4096, 0);
    ASSERT_TRUE(ycc.done);
    const jpegtest::PipelineRun rgb =
        jpegtest::RunPipeline({Builtin(IP_BUILTIN_COLOR_SPACE, {2})}, &traits, ycc.output, row, 0);
    ASSERT_TRUE(rgb.done);
    const jpegtest::PipelineRun staged =
        jpegtest::RunPipeline({RealignRecord()}, &traits, FlipRows(rgb.output, row), 4096, 0);
    ASSERT_TRUE(staged.done);
    ASSERT_EQ(staged.output.size(), row * kHeight);

    for (size_t piece : {size_t(1), size_t(13), size_t(4096), jpeg.size()}) {
      SCOPED_TRACE(testing::Message() << "pieces of " << piece);
      const jpegtest::PipelineRun run =
          jpegtest::RunPipeline(ScannerChain(), &traits, jpeg, piece, piece == 1 ? 1000 : 0);
      ASSERT_TRUE(run.done) << std::hex << run.last_result;
      EXPECT_TRUE(run.output == staged.output);
      EXPECT_EQ(run.out_traits.lNumRows, kHeight);
      EXPECT_EQ(run.out_traits.iRowPixels, kWidth);
    }
  }
}

TEST(ScannerChain, ColourModeTwoBehindTheDecoder) {
  const IpTraits traits = ScannerTraits();
  for (const bool page : {true, false}) {
    for (const auto& sampling : {std::pair{1, 1}, std::pair{2, 1}, std::pair{2, 2}}) {
      SCOPED_TRACE(testing::Message() << (page ? "page" : "busy image") << ", sampling " << sampling.first << "x"
                                      << sampling.second);
      const Bytes jpeg = page ? PageJpeg(sampling.first, sampling.second)
                              : jpegtest::EncodeJpeg(jpegtest::MakeTestImage(kWidth, kHeight, 3),
                                                     {75, sampling.first, sampling.second});
      const jpegtest::PipelineRun chain = jpegtest::RunPipeline(
          {Builtin(IP_BUILTIN_JPEG_DECODE), Builtin(IP_BUILTIN_COLOR_SPACE, {2})}, &traits, jpeg, 4096, 0);
      ASSERT_TRUE(chain.done);

      // Mode 2 on the decoder's own rows.
      const jpegtest::PipelineRun ycc = jpegtest::RunJpegPipeline(jpeg, 4096, 0);
      const jpegtest::PipelineRun alone = jpegtest::RunPipeline({Builtin(IP_BUILTIN_COLOR_SPACE, {2})}, &traits,
                                                                ycc.output, iptest::RowBytes(traits), 0);
      ASSERT_EQ(chain.output.size(), alone.output.size());
      int worst = 0;
      for (size_t i = 0; i < chain.output.size(); ++i)
        worst = std::max(worst, std::abs(chain.output[i] - alone.output[i]));
      EXPECT_LE(worst, 1);

      // libjpeg's RGB: the decoder's two levels grow through the conversion's
      // coefficients, which also differ a little from JFIF's.
      const Bytes reference = jpegtest::DecodeToRgbWithLibjpeg(jpeg);
      ASSERT_EQ(chain.output.size(), reference.size());
      double sum[3] = {};
      worst = 0;
      for (size_t i = 0; i < reference.size(); ++i) {
        const int d = std::abs(chain.output[i] - reference[i]);
        worst = std::max(worst, d);
        sum[i % 3] += d;
      }
      EXPECT_LE(worst, 6);
      for (int c = 0; c < 3; ++c) EXPECT_LE(sum[c] / (reference.size() / 3.0), 0.5) << "channel " << c;
    }
  }
}

}  // namespace
