// JPEG bands from libjpeg's encoder read back with libjpeg's decoder.
#include "sim/jpeg_band.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdlib>

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  Bytes pixels;
};

// The test's own decoder run; these bands decode cleanly, so libjpeg's
// default error handling (which exits) never triggers.
Decoded Decode(const Bytes& jpeg) {
  // The error manager must be in place before jpeg_create_decompress, because libjpeg reports
  // failures through cinfo.err from that call on.
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), jpeg.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  Decoded d{cinfo.output_width, cinfo.output_height, cinfo.output_components, {}};
  // The output dimensions are valid only after jpeg_start_decompress. A 37 by 21 colour band needs
  // 37 * 21 * 3 = 2331 octets.
  d.pixels.resize(static_cast<size_t>(d.width) * d.height * d.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    // libjpeg advances output_scanline as it delivers rows, so it serves as both loop counter and
    // write position: row 2 of a 37-pixel colour band starts at 2 * 37 * 3 = 222.
    JSAMPROW row = d.pixels.data() + static_cast<size_t>(cinfo.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return d;
}

// Neighbouring samples differ by small steps, which lossy coding keeps closely. Sums wrap at 256:
// x 36, y 20, c 2 gives 144 + 40 + 80 = 264, stored as 8.
Bytes Gradient(uint32_t width, uint32_t height, int components) {
  Bytes b;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) b.push_back(static_cast<uint8_t>(x * 4 + y * 2 + c * 40));
  return b;
}

TEST(JpegBand, DecodesBackCloseToTheInput) {
  const struct {
    const char* name;
    sim::JpegColor color;
    int components;
    int h, v;
    unsigned restart;
  } rows[] = {
      {"grey", sim::JpegColor::kGrey, 1, 1, 1, 0},
      {"colour 4:4:4", sim::JpegColor::kRgb, 3, 1, 1, 0},
      {"colour 4:2:0 with restarts", sim::JpegColor::kRgb, 3, 2, 2, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // With MCUs of 8 or 16 pixels both sides leave 5 over (37 = 2 * 16 + 5, 21 = 16 + 5), so the
    // padding must not show in the decoded size.
    const uint32_t width = 37, height = 21;  // not multiples of the MCU size
    const Bytes pixels = Gradient(width, height, row.components);
    sim::JpegBandOptions options;
    options.quality = 95;
    options.h_sampling = row.h;
    options.v_sampling = row.v;
    options.restart_interval = row.restart;
    Bytes jpeg;
    std::string error;
    ASSERT_TRUE(sim::EncodeJpegBand(pixels, width, height, row.color, options, jpeg, &error))
        << error;
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);  // start of image
    const Decoded d = Decode(jpeg);
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.height, height);
    ASSERT_EQ(d.pixels.size(), pixels.size());
    double total = 0;
    // The octets promote to int before the subtraction, so negative differences survive until abs.
    // The limit applies to the mean, and single samples may be further off.
    for (size_t i = 0; i < pixels.size(); ++i) total += std::abs(d.pixels[i] - pixels[i]);
    EXPECT_LT(total / pixels.size(), 4.0);
  }
}

TEST(JpegBand, RefusesABandThePixelsDoNotFill) {
  const Bytes pixels(30);
  Bytes jpeg;
  std::string error;
  // Ten by four grey pixels need 40 octets and there are 30.
  EXPECT_FALSE(sim::EncodeJpegBand(pixels, 10, 4, sim::JpegColor::kGrey, {}, jpeg, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(sim::EncodeJpegBand(pixels, 0, 1, sim::JpegColor::kGrey, {}, jpeg));
  EXPECT_FALSE(sim::EncodeJpegBand(pixels, 10, 2, sim::JpegColor::kRgb, {}, jpeg));
  // Ten RGB pixels take exactly the 30 octets, the boundary that must still pass.
  EXPECT_TRUE(sim::EncodeJpegBand(pixels, 10, 1, sim::JpegColor::kRgb, {}, jpeg));
}

TEST(JpegBand, LibjpegErrorsComeBackAsResults) {
  // A sampling factor libjpeg refuses makes it raise its error; the band
  // encoder returns it instead of exiting.
  const Bytes pixels = Gradient(16, 16, 3);
  sim::JpegBandOptions options;
  // libjpeg accepts sampling factors 1 to 4. The 768 octets fill the band exactly, so the refusal
  // comes from the factor.
  options.h_sampling = 5;
  Bytes jpeg;
  std::string error;
  EXPECT_FALSE(sim::EncodeJpegBand(pixels, 16, 16, sim::JpegColor::kRgb, options, jpeg, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
