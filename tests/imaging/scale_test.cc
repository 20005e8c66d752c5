// The scale transform: sizes and row counts, flat images that must stay flat
// whatever the factors, small fixtures worked out by hand, and refusals.
#include <gtest/gtest.h>

#include "support/jpeg_support.h"
#include "support/xform_support.h"
#include "xforms.h"

namespace {

using iptest::Builtin;
using iptest::Bytes;
using iptest::Direct;
using iptest::Traits;

// A factor in 8.24, as the arguments take it.
constexpr intptr_t F(double factor) { return intptr_t(factor * (1 << 24)); }

jpegtest::PipelineRun Scale(const IpTraits& t, const Bytes& in, double h, double v, bool fast = false) {
  return jpegtest::RunPipeline({Builtin(IP_BUILTIN_SCALE, {F(h), F(v), fast})}, &t, in, 7, 3);
}

TEST(Scale, TwoByTwoDoublesBothSides) {
  const IpTraits t = Traits(100, 8, 10);
  Direct x(XformScale, t, {F(2), F(2)});
  ASSERT_EQ(x.Traits(), IP_DONE | IP_WANTS_INPUT);
  EXPECT_EQ(x.out_traits().iRowPixels, 200);
  EXPECT_EQ(x.out_traits().lNumRows, 20);
  EXPECT_EQ(x.out_traits().lXResolution, t.lXResolution);  // resolutions are not scaled
  const Bytes row(100, 9);
  Bytes out;
  for (int r = 0; r < 10; ++r) {
    // Each input row gives two rows: the second is queued for the next call.
    EXPECT_EQ(x.Convert(&row, &out), IP_ROW_CONSUMED | IP_ROW_PRODUCED);
    EXPECT_EQ(x.Convert(&row, &out), IP_ROW_PRODUCED | IP_WANTS_INPUT);
  }
  EXPECT_EQ(x.Convert(nullptr, &out), IP_DONE);
  EXPECT_EQ(out, Bytes(200 * 20, 9));

  const jpegtest::PipelineRun run = Scale(t, Bytes(1000, 9), 2, 2);
  ASSERT_TRUE(run.done);
  EXPECT_EQ(run.output.size(), 200u * 20);
  EXPECT_EQ(run.out_traits.iRowPixels, 200);
}

TEST(Scale, FlatImagesStayFlat) {
  struct Kind {
    const char* name;
    int bits;
    uint8_t value;
  };
  const Kind kinds[] = {{"grey", 8, 173}, {"RGB", 24, 61}, {"bilevel ink", 1, 0xFF}, {"bilevel paper", 1, 0x00}};
  const double factors[][2] = {{2, 2}, {1.5, 3.3}, {0.5, 0.5}, {0.37, 0.61}, {3.9, 0.25}, {0.7, 1.9}, {1, 7}};
  for (const Kind& k : kinds) {
    for (const auto& f : factors) {
      for (bool fast : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.name << " " << f[0] << " x " << f[1] << (fast ? " fast" : ""));
        const int32_t width = 37, rows = 23;
        const IpTraits t = Traits(width, k.bits, rows);
        const jpegtest::PipelineRun run = Scale(t, Bytes(iptest::RowBytes(t) * rows, k.value), f[0], f[1], fast);
        ASSERT_TRUE(run.done) << std::hex << run.last_result;
        const size_t row = iptest::RowBytes(run.out_traits);
        ASSERT_EQ(run.output.size() % row, 0u);
        EXPECT_NEAR(double(run.output.size() / row), rows * f[1], 1.0);
        const int32_t out_width = run.out_traits.iRowPixels;
        EXPECT_EQ(out_width, int32_t(width * f[0]));
        for (size_t i = 0; i < run.output.size(); ++i) {
          // The pad bits of a bilevel row are zero.
          const bool last = k.bits == 1 && i % row == row - 1 && out_width % 8 != 0;
          const uint8_t want = last ? uint8_t(k.value & (0xFF << (8 - out_width % 8))) : k.value;
          if (run.output[i] != want) {
            ADD_FAILURE() << "byte " << i << " is " << int(run.output[i]);
            break;
          }
        }
      }
    }
  }
}

TEST(Scale, SmallFixtures) {
  struct Case {
    const char* name;
    IpTraits traits;
    double h, v;
    bool fast;
    Bytes in, out;
  };
  const Case cases[] = {
      // Between neighbours; the sample after the last repeats the last.
      {"across, enlarged", Traits(2, 8, 1), 2, 1, false, {0, 100}, {0, 50, 100, 100}},
      {"across, reduced by area", Traits(4, 8, 1), 0.5, 1, false, {0, 100, 200, 50}, {50, 125}},
      {"across, reduced by picking", Traits(4, 8, 1), 0.5, 1, true, {0, 100, 200, 50}, {0, 200}},
      {"RGB across, enlarged",
       Traits(2, 24, 1),
       2,
       1,
       false,
       {0, 10, 20, 100, 110, 120},
       {0, 10, 20, 50, 60, 70, 100, 110, 120, 100, 110, 120}},
      // Down: the first row stands alone, then each row's outputs lie
      // between it and the row before.
      {"down, enlarged", Traits(1, 8, 2), 1, 2, false, {0, 80}, {0, 0, 0, 40}},
      {"down, reduced by area", Traits(1, 8, 4), 1, 0.5, false, {0, 100, 200, 50}, {50, 125}},
      {"down, reduced by picking", Traits(1, 8, 4), 1, 0.5, true, {0, 100, 200, 50}, {0, 200}},
      // Bilevel rows that fall together are ORed.
      {"bilevel across, reduced", Traits(8, 1, 1), 0.5, 1, false, {0b01000010}, {0b10010000}},
      {"bilevel down, reduced", Traits(8, 1, 2), 1, 0.5, true, {0b10000000, 0b00000001}, {0b10000001}},
      {"bilevel across, enlarged fast", Traits(4, 1, 1), 2, 1, true, {0b10100000}, {0b11001100}},
      // Where the fast flag is dropped for one direction, the other loses it too.
      {"grey enlarged down: fast across is dropped", Traits(4, 8, 1), 0.5, 2, true, {0, 100, 200, 50},
       {50, 125, 50, 125}},
      {"bilevel reduced down: fast across is dropped", Traits(8, 1, 2), 0.5, 0.5, true, {0b01000010, 0},
       {0b10010000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const jpegtest::PipelineRun run = Scale(c.traits, c.in, c.h, c.v, c.fast);
    ASSERT_TRUE(run.done) << std::hex << run.last_result;
    EXPECT_EQ(run.output, c.out);
  }
}

TEST(Scale, RefusesWhatItCannotScale) {
  // Traits it does not take.
  for (const IpTraits& t : {Traits(10, 16), Traits(10, 32), Traits(0, 8), Traits(10, 4)}) {
    Direct x(XformScale, t, {F(2), F(2)});
    EXPECT_EQ(x.set_traits(), IP_FATAL_ERROR);
  }
  IpTraits grey_three = Traits(10, 8);
  grey_three.iPixelComponents = 3;
  EXPECT_EQ(Direct(XformScale, grey_three, {F(2), F(2)}).set_traits(), IP_FATAL_ERROR);

  // Factors that round to nothing, or are not positive.
  for (intptr_t word : {intptr_t{0}, intptr_t{127}, intptr_t{-F(2)}}) {
    EXPECT_EQ(Direct(XformScale, Traits(10, 8), {word, F(1)}).set_args(), IP_FATAL_ERROR) << word;
    EXPECT_EQ(Direct(XformScale, Traits(10, 8), {F(1), word}).set_args(), IP_FATAL_ERROR) << word;
  }
  EXPECT_EQ(Direct(XformScale, Traits(10, 8), {128, F(1)}).set_args(), IP_DONE);  // rounds up to 1/65536

  // An output row of no pixels.
  Direct narrow(XformScale, Traits(1, 8), {F(0.5), F(1)});
  EXPECT_EQ(narrow.Traits(), IP_FATAL_ERROR);
  // More than seven rows out of one.
  Direct eight(XformScale, Traits(10, 8), {F(1), F(8)});
  EXPECT_EQ(eight.Traits(), IP_FATAL_ERROR);
  Direct seven(XformScale, Traits(10, 8), {F(1), F(7)});
  EXPECT_EQ(seven.Traits(), IP_DONE | IP_WANTS_INPUT);

  // The row count follows the factor; an unknown count stays unknown.
  Direct counted(XformScale, Traits(10, 8, 7), {F(1), F(0.5)});
  ASSERT_EQ(counted.Traits(), IP_DONE | IP_WANTS_INPUT);
  EXPECT_EQ(counted.out_traits().lNumRows, 3);
  Direct unknown(XformScale, Traits(10, 8, -1), {F(1), F(0.5)});
  ASSERT_EQ(unknown.Traits(), IP_DONE | IP_WANTS_INPUT);
  EXPECT_EQ(unknown.out_traits().lNumRows, -1);
}

}  // namespace
