// The vector kernels of every level this machine runs against the scalar
// ones, byte for byte: the inverse DCT on random blocks up to the clamps and
// on the blocks whose products come closest to 32 bits, the row interleave at every width, YCbCr to RGB on every (Y, Cb, Cr), the
// realignment's blend at every length, and the whole decoder on libjpeg files
// of every sampling layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "jpeg/decoder.h"
#include "jpeg/tables.h"
#include "simd/kernels.h"
#include "support/jpeg_support.h"
#include "xforms.h"

namespace {

using Bytes = std::vector<uint8_t>;
using imaging::simd::Kernels;
using imaging::simd::Level;

// The vector levels this machine has; the scalar level is the reference.
std::vector<Level> VectorLevels() {
  std::vector<Level> levels;
  for (Level l : {Level::kSse2, Level::kAvx2})
    if (l <= imaging::simd::MachineLevel()) levels.push_back(l);
  return levels;
}

const Kernels& Scalar() { return imaging::simd::KernelsFor(Level::kScalar); }

TEST(SimdLevel, TheEnvironmentOnlyLowersTheLevel) {
  const Level machine = imaging::simd::MachineLevel();
  const char* wanted = std::getenv("SCANLINK_SIMD");
  Level expected = machine;
  for (Level l : {Level::kScalar, Level::kSse2, Level::kAvx2})
    if (wanted != nullptr && std::string(wanted) == imaging::simd::LevelName(l)) expected = std::min(l, machine);
  EXPECT_EQ(imaging::simd::ActiveLevel(), expected);
#if defined(__x86_64__)
  EXPECT_GE(machine, Level::kSse2);
#endif
}

// Quantisers in natural order from table values in zigzag order.
std::vector<int32_t> Quantisers(const std::vector<uint8_t>& zigzag) {
  int32_t scaled[64];
  imaging::jpeg::PrescaleQuant(zigzag.data(), scaled);
  std::vector<int32_t> natural(64);
  for (int k = 0; k < 64; ++k) natural[imaging::jpeg::kNaturalOrder[k]] = scaled[k];
  return natural;
}

struct IdctCase {
  std::vector<int32_t> coef;  // as decoded, natural order
  const std::vector<int32_t>* quant;
};

// Blocks of the shapes the decoder produces and of the worst it may produce:
// coefficients anywhere in 16 bits, with the finest, the coarsest and
// ordinary quantisers.
std::vector<IdctCase> IdctBlocks() {
  std::mt19937 rng(22);
  auto uniform = [&](int32_t limit) { return int32_t(rng() % (2u * uint32_t(limit) + 1)) - limit; };
  static const std::vector<int32_t> finest = Quantisers(std::vector<uint8_t>(64, 1));
  static const std::vector<int32_t> coarsest = Quantisers(std::vector<uint8_t>(64, 255));
  static const std::vector<int32_t> ordinary = [&] {
    std::vector<uint8_t> q(64);
    for (uint8_t& v : q) v = uint8_t(1 + rng() % 255);
    return Quantisers(q);
  }();
  // 2048 is 1.0: the coefficients reach the transform as they are, so the
  // block can put its products exactly halfway between two results.
  static const std::vector<int32_t> unit(64, 2048);
  const std::vector<int32_t>* tables[] = {&finest, &coarsest, &ordinary};
  std::vector<IdctCase> blocks;
  for (int n = 0; n < 6000; ++n) {
    IdctCase b{std::vector<int32_t>(64, 0), tables[n % 3]};
    switch (n % 7) {
      case 0:  // anything in 16 bits: far past the limit the transform keeps to
        for (int32_t& c : b.coef) c = uniform(32767);
        break;
      case 1:  // every coefficient at an end of its range
        for (int32_t& c : b.coef) c = rng() % 2 ? 32767 : -32768;
        break;
      case 2:  // typical: a few low-frequency terms of real data
        for (int k = 0; k < 10; ++k) b.coef[rng() % 20] = uniform(1 << 9);
        break;
      case 3:  // one term anywhere
        b.coef[rng() % 64] = uniform(32767);
        break;
      case 4:  // dense but unsaturated, where every rounding shows in the samples
        for (int32_t& c : b.coef) c = uniform(64);
        b.quant = &finest;
        break;
      case 5:  // a few terms at multiples of 1024: products land on halves
        for (int k = 0; k < 3; ++k) b.coef[rng() % 64] = (int32_t(rng() % 13) - 6) * 1024;
        b.quant = &unit;
        break;
      default:  // whole columns or rows without AC terms
        for (int k = 0; k < 8; ++k) b.coef[(n % 2 ? k * 8 : k)] = uniform(1 << 10);
        break;
    }
    blocks.push_back(b);
  }
  // The blocks whose products come closest to 32 bits for their size: each
  // column's terms signed as the cosines of one output row, so that the
  // column pass adds them all up there, and the columns signed every way, so
  // that the row pass adds those up; sizes up to and past where products
  // outgrow 32 bits.
  for (int32_t size : {2000, 3900, 4000, 4001, 4068, 4100, 5000})
    for (int row = 0; row < 8; ++row)
      for (int columns = 0; columns < 256; ++columns) {
        IdctCase b{std::vector<int32_t>(64, 0), &unit};
        for (int k = 0; k < 8; ++k)
          for (int x = 0; x < 8; ++x) {
            const bool cosine_negative = std::cos((2 * row + 1) * k * std::acos(-1.0) / 16) < 0;
            const bool column_negative = (columns >> x) & 1;
            b.coef[8 * k + x] = cosine_negative != column_negative ? -size : size;
          }
        blocks.push_back(b);
      }
  return blocks;
}

TEST(SimdKernels, InverseDctMatchesScalarOnRandomBlocks) {
  constexpr size_t kStride = 13;  // not a multiple of anything the kernels like
  const auto blocks = IdctBlocks();
  for (Level level : VectorLevels()) {
    SCOPED_TRACE(imaging::simd::LevelName(level));
    const Kernels& k = imaging::simd::KernelsFor(level);
    for (size_t n = 0; n < blocks.size(); ++n) {
      // Each kernel on its own copy of the block, which it must leave clear
      // for the next one.
      const auto run = [&](const Kernels& kernels) {
        alignas(32) int32_t coef[64], quant[64];
        std::memcpy(coef, blocks[n].coef.data(), sizeof coef);
        std::memcpy(quant, blocks[n].quant->data(), sizeof quant);
        Bytes out(kStride * 8, 0xA5);
        kernels.idct(coef, quant, out.data(), kStride);
        EXPECT_TRUE(std::all_of(std::begin(coef), std::end(coef), [](int32_t c) { return c == 0; }))
            << "block " << n;
        return out;
      };
      ASSERT_EQ(run(k), run(Scalar())) << "block " << n;  // also: nothing written between rows
    }
  }
}

TEST(SimdKernels, InterleaveMatchesScalarAtEveryWidth) {
  std::mt19937 rng(3);
  Bytes y(3000), cb(3000), cr(3000);
  for (auto* plane : {&y, &cb, &cr})
    for (uint8_t& v : *plane) v = uint8_t(rng());
  std::vector<uint32_t> widths;
  for (uint32_t w = 0; w <= 100; ++w) widths.push_back(w);
  widths.push_back(2481);
  for (Level level : VectorLevels()) {
    for (int half = 0; half < 2; ++half) {
      SCOPED_TRACE(std::string(imaging::simd::LevelName(level)) + (half ? " half-width chroma" : " full chroma"));
      for (uint32_t w : widths) {
        // Guard bytes behind the row catch a write past it.
        Bytes want(3 * w + 64, 0x5A), got(3 * w + 64, 0x5A);
        Scalar().interleave3[half](y.data(), cb.data(), cr.data(), want.data(), w);
        imaging::simd::KernelsFor(level).interleave3[half](y.data(), cb.data(), cr.data(), got.data(), w);
        ASSERT_EQ(got, want) << "width " << w;
      }
    }
  }
}

// Every (Y, Cb, Cr): each output channel depends on at most all three.
TEST(SimdKernels, YccToRgbMatchesTheTablesForEveryPixel) {
  Bytes in(256 * 256 * 3);
  for (size_t i = 0; i < 256 * 256; ++i) {
    in[3 * i + 1] = uint8_t(i >> 8);
    in[3 * i + 2] = uint8_t(i);
  }
  Bytes want(in.size()), got(in.size());
  for (int y = 0; y < 256; ++y) {
    for (size_t i = 0; i < in.size(); i += 3) in[i] = uint8_t(y);
    Scalar().ycc_to_rgb(in.data(), want.data(), 256 * 256);
    for (Level level : VectorLevels()) {
      imaging::simd::KernelsFor(level).ycc_to_rgb(in.data(), got.data(), 256 * 256);
      ASSERT_TRUE(got == want) << imaging::simd::LevelName(level) << ", Y " << y;
    }
  }
}

TEST(SimdKernels, YccToRgbHandlesEveryRowLength) {
  std::mt19937 rng(9);
  Bytes in(3 * 200);
  for (uint8_t& v : in) v = uint8_t(rng());
  for (Level level : VectorLevels()) {
    SCOPED_TRACE(imaging::simd::LevelName(level));
    for (size_t pixels = 0; pixels <= 200; ++pixels) {
      Bytes want(3 * pixels + 64, 0x5A), got(3 * pixels + 64, 0x5A);
      Scalar().ycc_to_rgb(in.data(), want.data(), pixels);
      imaging::simd::KernelsFor(level).ycc_to_rgb(in.data(), got.data(), pixels);
      ASSERT_EQ(got, want) << pixels << " pixels";
    }
  }
}

// The realignment's blend at every length up to a few steps of the widest
// level, every weight, and bytes at both ends of their range.
TEST(SimdKernels, BlendRowsMatchesScalarAtEveryLength) {
  std::mt19937 rng(31);
  constexpr size_t kMost = 150;
  Bytes r(kMost), s(kMost), w(kMost);
  for (size_t i = 0; i < kMost; ++i) {
    r[i] = i % 5 == 0 ? 255 : i % 7 == 0 ? 0 : uint8_t(rng());
    s[i] = i % 3 == 0 ? 0 : i % 11 == 0 ? 255 : uint8_t(rng());
    w[i] = uint8_t(i % 16);
  }
  for (Level level : VectorLevels()) {
    SCOPED_TRACE(imaging::simd::LevelName(level));
    for (size_t n = 0; n <= kMost; ++n) {
      Bytes want(n + 40, 0x5A), got(n + 40, 0x5A);
      Scalar().blend_rows(r.data(), s.data(), w.data(), want.data(), n);
      imaging::simd::KernelsFor(level).blend_rows(r.data(), s.data(), w.data(), got.data(), n);
      ASSERT_EQ(got, want) << n << " bytes";  // also: nothing written past them
    }
  }
  // The scalar blend is the formula itself.
  Bytes out(kMost);
  Scalar().blend_rows(r.data(), s.data(), w.data(), out.data(), kMost);
  for (size_t i = 0; i < kMost; ++i) ASSERT_EQ(out[i], (r[i] * (16 - w[i]) + s[i] * w[i]) >> 4) << i;
}

// The JPEG transform with the kernels of one level, whatever the process's.
const Kernels* g_kernels = nullptr;
WORD OpenWithLevel(IP_XFORM_HANDLE* instance) {
  const WORD r = XformJpegDecode.open(instance);
  if (r == IP_DONE) static_cast<imaging::jpeg::Decoder*>(*instance)->kernels = g_kernels;
  return r;
}

jpegtest::PipelineRun DecodeAt(Level level, const Bytes& jpeg, size_t in_piece, size_t out_piece, intptr_t layout) {
  static IpXformFuncs funcs = [] {
    IpXformFuncs f = XformJpegDecode;
    f.open = OpenWithLevel;
    return f;
  }();
  g_kernels = &imaging::simd::KernelsFor(level);
  IpXformRecord record{};
  record.pFuncs = &funcs;
  record.aArg[0] = layout;
  return jpegtest::RunPipeline({record}, nullptr, jpeg, in_piece, out_piece);
}

struct FileCase {
  const char* name;
  int width, height, components;
  jpegtest::EncodeOptions options;
};

const FileCase kFiles[] = {
    {"444 q75", 203, 77, 3, {75, 1, 1}},
    {"422 q90", 203, 77, 3, {90, 2, 1}},
    {"420 q75 odd size", 97, 33, 3, {75, 2, 2}},
    {"440", 50, 41, 3, {80, 1, 2}},
    {"411", 77, 19, 3, {85, 4, 1}},
    {"grey q75", 131, 29, 1, {75}},
    {"444 q100", 40, 24, 3, {100, 1, 1}},
    {"420 restarts", 77, 53, 3, {60, 2, 2, false, 1}},
    {"one pixel", 1, 1, 3, {75, 2, 2}},
    {"wide", 1001, 9, 3, {70, 2, 1}},
};

TEST(SimdKernels, DecoderOutputIsIdenticalAtEveryLevel) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg =
        jpegtest::EncodeJpeg(jpegtest::MakeTestImage(c.width, c.height, c.components), c.options);
    ASSERT_FALSE(jpeg.empty());
    for (intptr_t layout : {0, 1}) {
      const jpegtest::PipelineRun want = DecodeAt(Level::kScalar, jpeg, 4096, 0, layout);
      ASSERT_TRUE(want.done);
      for (Level level : VectorLevels()) {
        SCOPED_TRACE(std::string(imaging::simd::LevelName(level)) + " layout " + std::to_string(layout));
        // Whole; and in small pieces both ways, rows cut across calls.
        EXPECT_TRUE(DecodeAt(level, jpeg, 4096, 0, layout).output == want.output);
        EXPECT_TRUE(DecodeAt(level, jpeg, 7, 5, layout).output == want.output);
      }
    }
  }
}

}  // namespace
