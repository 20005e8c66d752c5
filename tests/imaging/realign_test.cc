// The realignment transform on small fixtures whose rows are worked out by
// hand, its ending with known and unknown row counts, the bounds on what a
// device says, and its log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/clock.h"
#include "support/jpeg_support.h"
#include "support/xform_support.h"
#include "xforms.h"

namespace {

using iptest::Builtin;
using iptest::Bytes;
using iptest::Direct;
using iptest::Traits;

IpXformRecord RealignRecord(const uint16_t* offsets, intptr_t columns, std::initializer_list<intptr_t> rest = {}) {
  IpXformRecord r = Builtin(IP_BUILTIN_REALIGN, {columns});
  int i = 1;
  for (intptr_t a : rest) r.aArg[i++] = a;
  std::memcpy(r.aArgData, &offsets, sizeof offsets);
  return r;
}

std::string LogPath() { return std::string(std::getenv("XDG_DATA_HOME")) + "/scanlink/qzrealign_log.txt"; }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Four 8-bit pixels a row, pixel i of row n = 10 n + i.
const Bytes kFourRows = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
// Offsets of 0, one row, one and a half rows and half a row.
const uint16_t kOffsets[] = {0, 16, 24, 8};
// Column 0 keeps its row; column 1 takes the next; column 2 the average of
// the next two; column 3 the average of its own and the next. Past the last
// row the ring holds white.
const Bytes kRealigned = {0, 11, 17, 8, 10, 21, 27, 18, 20, 31, 143, 28, 30, 255, 255, 144};

TEST(Realign, InterpolatesBetweenTheRowsEachColumnsOffsetNames) {
  for (int32_t rows : {4, -1}) {
    for (size_t piece : {size_t(1), size_t(4), kFourRows.size()}) {
      SCOPED_TRACE(testing::Message() << "row count " << rows << ", pieces of " << piece);
      const IpTraits t = Traits(4, 8, rows);
      const jpegtest::PipelineRun run = jpegtest::RunPipeline({RealignRecord(kOffsets, 4)}, &t, kFourRows, piece, 4);
      ASSERT_TRUE(run.done) << std::hex << run.last_result;
      EXPECT_EQ(run.output, kRealigned);
      EXPECT_EQ(run.out_traits.lNumRows, 4);
    }
  }
}

TEST(Realign, ZeroOffsetsCopyRowsTwoRowsLate) {
  const uint16_t zeros[4] = {};
  const uint16_t* p = zeros;
  BYTE data[8];
  std::memcpy(data, &p, sizeof p);
  Direct z(XformRealign, Traits(4, 8, -1), {4}, data);
  ASSERT_EQ(z.Traits(), IP_DONE | IP_WANTS_INPUT);
  Bytes out;
  const Bytes r0(kFourRows.begin(), kFourRows.begin() + 4), r1(kFourRows.begin() + 4, kFourRows.begin() + 8);
  EXPECT_EQ(z.Convert(&r0, &out), IP_WANTS_INPUT | IP_ROW_CONSUMED);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(z.Convert(&r1, &out), IP_WANTS_INPUT | IP_ROW_CONSUMED | IP_ROW_PRODUCED);
  EXPECT_EQ(out, r0);
  // With an unknown count the end hands out what the ring still holds, then stops.
  EXPECT_EQ(z.Convert(nullptr, &out), IP_WANTS_INPUT | IP_ROW_PRODUCED);
  EXPECT_EQ(z.Convert(nullptr, &out), IP_DONE);
  EXPECT_EQ(out, Bytes(kFourRows.begin(), kFourRows.begin() + 8));
}

TEST(Realign, BilevelPixelsTakeTheirOffsetsWholeRow) {
  // Pixel i is bit i of the byte, from the least significant. Rows 0x0F,
  // 0xF0, 0x00; offsets per pixel below. A fraction of a row does not count.
  const uint16_t offsets[8] = {0, 16, 0, 24, 8, 16, 31, 0};
  const IpTraits t = Traits(8, 1, 1);
  const jpegtest::PipelineRun run = jpegtest::RunPipeline({RealignRecord(offsets, 8)}, &t, {0x0F, 0xF0, 0x00}, 1, 1);
  ASSERT_TRUE(run.done) << std::hex << run.last_result;
  // Bits 0 and 2 keep their own row (set), 1 and 3 take row 1 (clear), 4 and
  // 7 their own (clear), 5 and 6 row 1 (set).
  EXPECT_EQ(run.output, Bytes({0x65}));
}

// Each output byte of row m is (row m + j) × (16 − f) + (row m + j + 1) × f,
// shifted by 4, for its column's offset 16 j + f; rows past the page are
// white. Columns whose offsets come in long runs and columns that change
// their rows at every pixel are worked differently and must agree with it.
TEST(Realign, EveryPixelSizeAndOffsetPatternFollowsTheFormula) {
  struct Pattern {
    const char* name;
    uint16_t (*offset)(int column);
  };
  const Pattern patterns[] = {
      {"runs of 16 columns", [](int x) { return uint16_t(x % 40); }},
      {"long runs", [](int x) { return uint16_t(x < 70 ? 5 : x < 150 ? 21 : 47); }},
      {"new rows at every column", [](int x) { return uint16_t(x % 2 ? 37 : 3); }},
      {"one offset", [](int) { return uint16_t(29); }},
  };
  constexpr int kPixels = 203, kRows = 11;
  std::mt19937 rng(5);
  for (int bits : {8, 24, 32, 48, 64}) {
    const size_t bytes = size_t(bits / 8), row = bytes * kPixels;
    Bytes page(row * kRows);
    for (uint8_t& b : page) b = uint8_t(rng());
    for (const Pattern& p : patterns) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << p.name);
      std::vector<uint16_t> offsets(kPixels);
      for (int x = 0; x < kPixels; ++x) offsets[size_t(x)] = p.offset(x);
      Bytes want;
      for (int m = 0; m < kRows; ++m)
        for (size_t i = 0; i < row; ++i) {
          const int g = offsets[i / bytes], j = g / 16, f = g % 16;
          const auto at = [&](int n) { return n < kRows ? page[size_t(n) * row + i] : 255; };
          want.push_back(uint8_t((at(m + j) * (16 - f) + at(m + j + 1) * f) >> 4));
        }
      const IpTraits t = Traits(kPixels, bits, kRows);
      const jpegtest::PipelineRun run =
          jpegtest::RunPipeline({RealignRecord(offsets.data(), kPixels)}, &t, page, 1000, 0);
      ASSERT_TRUE(run.done) << std::hex << run.last_result;
      EXPECT_TRUE(run.output == want);
    }
  }
}

// Offsets and counts from the device are bounded before they size anything.
TEST(Realign, DeviceValuesAreBounded) {
  const uint16_t offsets[4] = {};
  const IpTraits t = Traits(4, 8, -1);
  // Channel offsets and a maximum far beyond what a 16-bit offset can say:
  // the ring stays at most 4097 rows, and the rows come through.
  const intptr_t huge = intptr_t{1} << 40;
  const jpegtest::PipelineRun run = jpegtest::RunPipeline(
      {RealignRecord(offsets, 4, {huge, huge, -huge, 7, 0x7FFFFFFF, 0, 0})}, &t, kFourRows, 16, 4);
  ASSERT_TRUE(run.done) << std::hex << run.last_result;
  EXPECT_EQ(run.output, kFourRows);

  for (intptr_t columns : {intptr_t{-1}, intptr_t{1} << 21}) {
    Direct x(XformRealign, t, {columns});
    EXPECT_EQ(x.set_args(), IP_FATAL_ERROR) << columns;
  }
  // A pixel size it cannot interpolate fails when there is something to do.
  const uint16_t one[2] = {16, 16};
  const IpTraits sixteen = Traits(2, 16, 2);
  const jpegtest::PipelineRun refused = jpegtest::RunPipeline({RealignRecord(one, 2)}, &sixteen, Bytes(12), 4, 4);
  EXPECT_EQ(refused.last_result, IP_FATAL_ERROR);
}

struct FixedClock {
  static void Now(SYSTEMTIME* t) { *t = {2024, 3, 4, 7, 13, 5, 9, 250}; }
  platform::LocalTimeSource previous = platform::SetLocalTimeSource(Now);
  ~FixedClock() { platform::SetLocalTimeSource(previous); }
};

TEST(RealignLog, EveryTraitsComputationRewritesIt) {
  FixedClock clock;
  const IpTraits t = Traits(4, 8, 4);
  // Channel offset 5 plus a maximum of 3 start the largest offset at 8; the
  // columns raise it to 24.
  jpegtest::RunPipeline({RealignRecord(kOffsets, 4, {3, 5})}, &t, kFourRows, 16, 16);
  EXPECT_EQ(ReadFile(LogPath()),
            "realign_getActualTraits(24) called at 03/07/24 13:05:09\n"
            "0 0\n"
            "1 16\n"
            "2 24\n"
            "3 8\n");
  struct stat st {};
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const uint16_t two[2] = {40, 2};
  jpegtest::RunPipeline({RealignRecord(two, 2, {0, 1})}, &t, kFourRows, 16, 16);
  EXPECT_EQ(ReadFile(LogPath()),
            "realign_getActualTraits(40) called at 03/07/24 13:05:09\n"
            "0 40\n"
            "1 2\n");
}

// A link planted where the log goes is not followed, and the transform goes
// on without its log.
TEST(RealignLog, DoesNotFollowALink) {
  const std::string victim = std::string(std::getenv("XDG_DATA_HOME")) + "/victim";
  { std::ofstream(victim) << "keep me"; }
  std::filesystem::create_directories(std::filesystem::path(LogPath()).parent_path());
  std::filesystem::remove(LogPath());
  std::filesystem::create_symlink(victim, LogPath());
  const IpTraits t = Traits(4, 8, 4);
  const jpegtest::PipelineRun run = jpegtest::RunPipeline({RealignRecord(kOffsets, 4)}, &t, kFourRows, 16, 16);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.output, kRealigned);
  EXPECT_EQ(ReadFile(victim), "keep me");
  std::filesystem::remove(LogPath());
}

}  // namespace
