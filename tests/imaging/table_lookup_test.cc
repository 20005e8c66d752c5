// The table-lookup transform: each kind of table on small rows, 8- and 16-bit
// samples, and the arguments it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/xform_support.h"
#include "xforms.h"

namespace {

using iptest::Bytes;
using iptest::Direct;
using iptest::Traits;

intptr_t Ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Every level 0-255 as one 8-bit row.
Bytes AllLevels() {
  Bytes b(256);
  std::iota(b.begin(), b.end(), 0);
  return b;
}

Bytes Map(const IpTraits& t, std::initializer_list<intptr_t> args, const Bytes& row) {
  Direct x(XformTableLookup, t, args);
  EXPECT_EQ(x.set_args(), IP_DONE);
  EXPECT_EQ(x.Traits(), IP_DONE | IP_WANTS_INPUT);
  Bytes out;
  EXPECT_EQ(x.Convert(&row, &out), IP_WANTS_INPUT | IP_ROW_CONSUMED | IP_ROW_PRODUCED);
  EXPECT_EQ(x.Convert(nullptr, &out), IP_DONE);
  return out;
}

Bytes Words(std::initializer_list<uint16_t> words) {
  Bytes b;
  for (uint16_t w : words) b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8)});  // little-endian
  return b;
}

TEST(TableLookup, EightBitTables) {
  const Bytes levels = AllLevels();
  const IpTraits grey = Traits(256, 8);

  const Bytes threshold = Map(grey, {3, 128}, levels);
  EXPECT_EQ(threshold[127], 0);
  EXPECT_EQ(threshold[128], 255);
  EXPECT_EQ(std::count(threshold.begin(), threshold.end(), 0), 128);

  EXPECT_EQ(Map(grey, {1}, levels), levels);

  const Bytes reversed = Map(grey, {4}, levels);
  EXPECT_EQ(reversed[0x01], 0x80);
  EXPECT_EQ(reversed[0xC4], 0x23);

  Bytes caller(256);
  for (int i = 0; i < 256; ++i) caller[size_t(i)] = uint8_t(255 - i);
  EXPECT_EQ(Map(grey, {0, Ptr(caller.data())}, levels), caller);

  const Bytes gamma = Map(grey, {2, intptr_t(2.2 * 65536)}, levels);
  for (int i = 0; i < 256; ++i) EXPECT_NEAR(gamma[size_t(i)], 255 * std::pow(i / 255.0, 1 / 2.2), 0.5 + 1e-6) << i;

  // 16 zeros, 16 of 255, and an even ramp between.
  const Bytes ramp = Map(grey, {6, 0x00100010}, levels);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ramp[size_t(i)], 0) << i;
  for (int i = 240; i < 256; ++i) EXPECT_EQ(ramp[size_t(i)], 255) << i;
  EXPECT_EQ(ramp[16], 1);
  EXPECT_EQ(ramp[239], 254);
  for (int i = 16; i < 240; ++i) EXPECT_NEAR(ramp[size_t(i)], (i - 15) * 255.0 / 225, 0.5 + 1e-6) << i;
}

TEST(TableLookup, ThreeTablesGoByteByByteThroughEachPixel) {
  uint8_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = uint8_t(i / 2);
    green[i] = uint8_t(255 - i);
    blue[i] = uint8_t(i ^ 0x0F);
  }
  const Bytes row = {10, 20, 30, 200, 100, 0};
  EXPECT_EQ(Map(Traits(2, 24), {5, Ptr(red), Ptr(green), Ptr(blue)}, row), Bytes({5, 235, 17, 100, 155, 15}));
}

TEST(TableLookup, SixteenBitSamplesAndTables) {
  // A 16-bit table: entry i = 16 i, so every sample maps to itself, the
  // interpolation filling in between entries; the top entry repeats.
  std::vector<uint16_t> wide(4096);
  for (int i = 0; i < 4096; ++i) wide[size_t(i)] = uint16_t(16 * i);
  const Bytes samples = Words({0, 1, 0x1234, 0x7FFF, 0xFFF0, 0xFFFF});
  EXPECT_EQ(Map(Traits(6, 16), {7, Ptr(wide.data())}, samples), Words({0, 1, 0x1234, 0x7FFF, 0xFFF0, 0xFFF0}));
  // Bytes through a 16-bit table take the high byte of entry 16 i.
  EXPECT_EQ(Map(Traits(3, 8), {7, Ptr(wide.data())}, {0, 0x80, 0xFF}), Bytes({0, 0x80, 0xFF}));
  std::vector<uint16_t> inverse(4096);
  for (int i = 0; i < 4096; ++i) inverse[size_t(i)] = uint16_t(0xFFFF - 16 * i);
  EXPECT_EQ(Map(Traits(3, 8), {7, Ptr(inverse.data())}, {0, 0x80, 0xFF}), Bytes({0xFF, 0x7F, 0x00}));

  // 16-bit samples through an 8-bit table: between the entries of the high
  // byte and the next, the top byte's own entry from 0xFF00 on.
  EXPECT_EQ(Map(Traits(4, 16), {3, 128}, Words({0x7F00, 0x7F80, 0x8000, 0xFF80})),
            Words({0, 255 * 0x80, 255 * 256, 255 * 256}));

  // Identity copies 16-bit samples unchanged, top included.
  const Bytes top = Words({0xFFFF, 0xFF01, 3});
  EXPECT_EQ(Map(Traits(3, 16), {1}, top), top);

  // Gamma on 16-bit images is a 4097-entry table.
  const Bytes g = Map(Traits(2, 16), {2, 2 * 65536}, Words({0, 0xFFFF}));
  EXPECT_EQ(g, Words({0, 65535}));

  // Three 16-bit tables on 48-bit pixels, sample k through table k.
  std::vector<uint16_t> zero(4096, 0), full(4096, 0xFFFF);
  EXPECT_EQ(Map(Traits(1, 48), {8, Ptr(zero.data()), Ptr(full.data()), Ptr(wide.data())}, Words({9, 9, 0x100})),
            Words({0, 0xFFFF, 0x100}));
}

TEST(TableLookup, RefusesBadArguments) {
  struct Case {
    const char* name;
    std::initializer_list<intptr_t> args;
  };
  const uint8_t table[256] = {};
  const Case cases[] = {
      {"unknown kind", {9}},
      {"gamma 0", {2, 0}},
      {"gamma 10", {2, 10 * 65536}},
      {"threshold 0", {3, 0}},
      {"threshold 256", {3, 256}},
      {"ramp past 256 entries", {6, 0x00810080}},
      {"missing table", {0, 0}},
      {"missing second channel", {5, Ptr(table), 0, Ptr(table)}},
      {"missing 16-bit table", {7, 0}},
  };
  for (const Case& c : cases) {
    Direct x(XformTableLookup, Traits(4, 8), c.args);
    EXPECT_EQ(x.set_args(), IP_FATAL_ERROR) << c.name;
  }
  Direct x(XformTableLookup, Traits(4, 8), {1});
  ASSERT_EQ(x.Traits(), IP_DONE | IP_WANTS_INPUT);
  const Bytes three = {1, 2, 3};
  Bytes out;
  EXPECT_EQ(x.Convert(&three, &out), IP_FATAL_ERROR);  // less than a row
  EXPECT_EQ(Direct(XformTableLookup, Traits(0, 8), {1}).set_traits(), IP_FATAL_ERROR);
}

}  // namespace
