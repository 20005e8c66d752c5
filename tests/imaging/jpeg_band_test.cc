// Band output on its own: sample replication for every ratio of sampling
// factors, including those libjpeg cannot decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "jpeg/decoder.h"

namespace {

using imaging::jpeg::Decoder;

// A decoder with a band of three components whose samples hold their own
// column index, or row index.
std::unique_ptr<Decoder> BandOf(int h0, int h1, int v0, int v1, uint32_t width, bool rows = false) {
  auto d = std::make_unique<Decoder>();
  d->ncomp = 3;
  d->width = width;
  d->comp[0].h = h0, d->comp[0].v = v0;
  d->comp[1].h = d->comp[2].h = h1;
  d->comp[1].v = d->comp[2].v = v1;
  d->hmax = std::max(h0, h1);
  d->vmax = std::max(v0, v1);
  d->mcus_per_row = (width + 8 * d->hmax - 1) / (8 * d->hmax);
  d->mcu_height = 8 * d->vmax;
  EXPECT_TRUE(imaging::jpeg::AllocateBand(*d));
  for (auto& c : d->comp)
    for (int y = 0; y < 8 * c.v; ++y)
      for (size_t x = 0; x < c.stride; ++x) c.rows[y * c.stride + x] = uint8_t(rows ? y : x);
  return d;
}

TEST(JpegBand, EveryGroupOfPixelsUsesItsOwnSamplesInOrder) {
  // Horizontal and vertical factors of luminance and chrominance.
  const int ratios[][2] = {{1, 1}, {2, 1}, {4, 1}, {3, 1}, {3, 2}, {4, 3}, {4, 2}, {2, 2}, {4, 4}};
  for (const auto& r : ratios) {
    SCOPED_TRACE(std::to_string(r[0]) + ":" + std::to_string(r[1]));
    const uint32_t width = 24;  // a multiple of every group
    const uint32_t fmax = uint32_t(r[0]), f = uint32_t(r[1]);
    std::vector<uint8_t> row(width * 3);
    // Columns: the pixels of group g use exactly samples g·f to g·f + f − 1, in
    // order; luminance is copied; 1:n is plain repetition.
    auto d = BandOf(r[0], r[1], r[0], r[1], width);
    imaging::jpeg::DeliverRows(*d, row.data());
    for (uint32_t g = 0; g < width / fmax; ++g) {
      std::vector<uint32_t> used;
      for (uint32_t x = g * fmax; x < g * fmax + fmax; ++x) {
        EXPECT_EQ(row[x * 3], x);
        used.push_back(row[x * 3 + 1]);
      }
      EXPECT_TRUE(std::is_sorted(used.begin(), used.end()));
      for (uint32_t k = 0; k < f; ++k)
        EXPECT_NE(std::find(used.begin(), used.end(), g * f + k), used.end()) << "group " << g;
      if (f == 1) {
        EXPECT_EQ(std::count(used.begin(), used.end(), g), long(fmax));
      }
    }
    // Rows: the same rule down the band.
    d = BandOf(r[0], r[1], r[0], r[1], width, true);
    std::vector<uint32_t> used;
    for (uint32_t band_row = 0; band_row < uint32_t(d->mcu_height); ++band_row) {
      d->band_row = band_row;
      imaging::jpeg::DeliverRows(*d, row.data());
      EXPECT_EQ(row[0], band_row);
      used.push_back(row[1]);
    }
    EXPECT_TRUE(std::is_sorted(used.begin(), used.end()));
    for (uint32_t k = 0; k < 8 * f; ++k) EXPECT_NE(std::find(used.begin(), used.end(), k), used.end());
  }
}

TEST(JpegBand, OutputBytesCoverEveryLayout) {
  auto d = BandOf(2, 1, 2, 1, 35);
  EXPECT_EQ(imaging::jpeg::OutputBytes(*d), 35u * 3);
  d->layout = 1;
  EXPECT_EQ(imaging::jpeg::OutputBytes(*d), 18u * 6);  // 18 groups of 2 × 2 + 1 + 1
}

}  // namespace
