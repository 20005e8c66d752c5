// The mirror transform: rows mirrored left to right, pages turned upside
// down, at every pixel size it takes, against a reference that works pixel by
// pixel.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/page_block.h"
#include "support/jpeg_support.h"
#include "support/xform_support.h"
#include "xforms.h"

namespace {

using iptest::Builtin;
using iptest::Bytes;
using iptest::Direct;
using iptest::Traits;

constexpr WORD kRowInOut = IP_WANTS_INPUT | IP_ROW_CONSUMED | IP_ROW_PRODUCED;

Bytes Rows(size_t rows, size_t row_bytes, uint8_t seed = 1) {
  Bytes b(rows * row_bytes);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 37 + seed + i / 251);
  return b;
}

// Pixel x of a row, as its bits (1-bit rows are packed, first pixel in the
// most significant bit).
uint64_t Pixel(const uint8_t* row, int bits, size_t x) {
  if (bits == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
  uint64_t v = 0;
  for (int k = 0; k < bits / 8; ++k) v = v << 8 | row[x * size_t(bits / 8) + size_t(k)];
  return v;
}
void SetPixel(uint8_t* row, int bits, size_t x, uint64_t v) {
  if (bits == 1) {
    if (v) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    return;
  }
  for (int k = bits / 8 - 1; k >= 0; --k, v >>= 8) row[x * size_t(bits / 8) + size_t(k)] = uint8_t(v);
}

Bytes Expected(const Bytes& in, const IpTraits& t, bool mirror, bool flip) {
  const size_t row = iptest::RowBytes(t), rows = in.size() / row, width = size_t(t.iRowPixels);
  Bytes out(in.size());
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* src = &in[(flip ? rows - 1 - r : r) * row];
    uint8_t* dst = &out[r * row];
    if (!mirror) {
      std::copy(src, src + row, dst);
      continue;
    }
    for (size_t x = 0; x < width; ++x) SetPixel(dst, t.iPixelBits, x, Pixel(src, t.iPixelBits, width - 1 - x));
  }
  return out;
}

// Pad bits of 1-bit rows carry nothing; the reference leaves them zero.
Bytes ClearPadBits(Bytes rows, const IpTraits& t) {
  const size_t row = iptest::RowBytes(t), pad = row * 8 - size_t(t.iRowPixels);
  if (t.iPixelBits == 1 && pad != 0)
    for (size_t r = row - 1; r < rows.size(); r += row) rows[r] &= uint8_t(0xFF << pad);
  return rows;
}

TEST(Mirror, MirrorsAndFlipsEveryPixelSize) {
  const int kRows = 9;
  for (int bits : {1, 8, 16, 24, 48}) {
    for (int32_t width : {1, 13, 64}) {
      for (int mode = 1; mode <= 3; ++mode) {
        const bool mirror = mode & 1, flip = mode & 2;
        SCOPED_TRACE(testing::Message() << bits << "-bit, " << width << " wide, mirror " << mirror << " flip " << flip);
        const IpTraits t = Traits(width, bits, kRows);
        const Bytes in = Rows(kRows, iptest::RowBytes(t));
        for (size_t piece : {size_t(1), size_t(7), in.size()}) {
          const jpegtest::PipelineRun run =
              jpegtest::RunPipeline({Builtin(IP_BUILTIN_MIRROR, {mirror, flip, kRows})}, &t, in, piece, 5);
          ASSERT_TRUE(run.done) << std::hex << run.last_result;
          EXPECT_EQ(ClearPadBits(run.output, t), ClearPadBits(Expected(in, t, mirror, flip), t));
          EXPECT_EQ(run.out_traits.lNumRows, kRows);
        }
      }
    }
  }
}

TEST(Mirror, FlipHoldsThePageThenHandsItOutLastFirst) {
  Direct x(XformMirror, Traits(2, 8, 3), {0, 1, 3});
  ASSERT_EQ(x.set_args(), IP_DONE);
  ASSERT_EQ(x.Traits(), IP_DONE | IP_WANTS_INPUT);
  EXPECT_EQ(x.out_traits().lNumRows, 3);
  Bytes out;
  const Bytes rows[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
  EXPECT_EQ(x.Convert(&rows[0], &out), IP_WANTS_INPUT | IP_ROW_CONSUMED);
  EXPECT_EQ(x.Convert(&rows[1], &out), IP_WANTS_INPUT | IP_ROW_CONSUMED);
  // The last row of the page is only stored: nothing is missing any more.
  EXPECT_EQ(x.Convert(&rows[2], &out), IP_ROW_CONSUMED);
  EXPECT_TRUE(out.empty());
  // The page comes out on the calls after; a row past the count is used and dropped.
  EXPECT_EQ(x.Convert(&rows[3], &out), kRowInOut);
  EXPECT_EQ(out, Bytes({5, 6}));
  EXPECT_EQ(x.Convert(nullptr, &out), IP_WANTS_INPUT | IP_ROW_PRODUCED);
  EXPECT_EQ(x.Convert(nullptr, &out), IP_WANTS_INPUT | IP_ROW_PRODUCED);
  EXPECT_EQ(x.Convert(nullptr, &out), IP_DONE);
  EXPECT_EQ(out, Bytes({5, 6, 3, 4, 1, 2}));
}

TEST(Mirror, RefusesWhatItCannotDo) {
  Direct rgba(XformMirror, Traits(2, 32), {1, 0, 0});
  ASSERT_EQ(rgba.Traits(), IP_DONE | IP_WANTS_INPUT);
  const Bytes row = {1, 2, 3, 4, 5, 6, 7, 8};
  Bytes out;
  EXPECT_EQ(rgba.Convert(&row, &out), IP_FATAL_ERROR);

  Direct copy(XformMirror, Traits(2, 32), {0, 0, 0});  // not mirrored: any size passes
  ASSERT_EQ(copy.Traits(), IP_DONE | IP_WANTS_INPUT);
  EXPECT_EQ(copy.Convert(&row, &out), kRowInOut);
  EXPECT_EQ(out, row);

  Direct unknown_length(XformMirror, Traits(2, 8), {0, 1, 0});
  EXPECT_EQ(unknown_length.set_args(), IP_FATAL_ERROR);
  Direct negative(XformMirror, Traits(2, 8), {0, 1, -5});
  EXPECT_EQ(negative.set_args(), IP_FATAL_ERROR);
  Direct empty(XformMirror, Traits(0, 8), {1, 0, 0});
  EXPECT_EQ(empty.set_traits(), IP_FATAL_ERROR);
  Direct short_row(XformMirror, Traits(4, 8), {1, 0, 0});
  ASSERT_EQ(short_row.Traits(), IP_DONE | IP_WANTS_INPUT);
  const Bytes three = {1, 2, 3};
  EXPECT_EQ(short_row.Convert(&three, &out), IP_FATAL_ERROR);
}

// Short pages are padded with white rows to a known count; a page of unknown
// length simply ends.
TEST(Mirror, EndOfInputPadsOnlyToAKnownCount) {
  struct Case {
    const char* name;
    bool flip;
    intptr_t count;
    Bytes expected;
  };
  const Bytes in = {1, 2, 3, 4};    // two rows of two
  Bytes long_page(2 * 3000, 0xFF);  // white, then the two rows last first
  for (size_t i = 0; i < 4; ++i) long_page[long_page.size() - 4 + i] = uint8_t(4 - i);
  const Case cases[] = {
      {"copy to a count of 3", false, 3, {2, 1, 4, 3, 0xFF, 0xFF}},
      {"flip to a count of 3", true, 3, {0xFF, 0xFF, 4, 3, 2, 1}},
      {"copy, unlimited", false, 0, {2, 1, 4, 3}},
      {"flip to a count far past the page", true, 3000, long_page},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IpTraits t = Traits(2, 8);
    const jpegtest::PipelineRun run =
        jpegtest::RunPipeline({Builtin(IP_BUILTIN_MIRROR, {1, c.flip, c.count})}, &t, in, 4, 100);
    ASSERT_TRUE(run.done) << std::hex << run.last_result;
    EXPECT_EQ(run.output, c.expected);
  }
}

// A mirror record whose page is lent by `block` (none when null).
IpXformRecord Borrowing(std::initializer_list<intptr_t> args, IpPageBlock* block) {
  IpXformRecord record = Builtin(IP_BUILTIN_MIRROR, args);
  std::memcpy(record.aArgData, &block, sizeof block);
  return record;
}

// The scanner learns the page's real length at its end and raises the count:
// the kept page grows and keeps its rows. A page lent by the owner's block
// moves to memory of its own and the block is free again at once.
TEST(Mirror, RaisingTheCountAfterThePageWasSizedKeepsEveryRow) {
  for (const bool lent : {false, true}) {
    SCOPED_TRACE(lent ? "page lent by a block" : "page of its own");
    IpPageBlock block;
    const IpTraits t = Traits(5, 24, 4);
    const size_t row = iptest::RowBytes(t);
    const int kRows = 300;
    const Bytes in = Rows(kRows, row, 9);
    IpXformRecord record = Borrowing({0, 1, 4}, lent ? &block : nullptr);
    IP_HANDLE h = nullptr;
    ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
    ASSERT_EQ(ipSetInputTraits(h, &t), IP_DONE);
    Bytes out(in.size() + row);
    DWORD used = 0, next = 0, produced = 0, pos = 0;
    // Two rows in, then the count goes up to the real length.
    ASSERT_EQ(ipConvert(h, DWORD(2 * row), in.data(), &used, &next, DWORD(out.size()), out.data(), &produced, &pos), 0);
    ASSERT_EQ(used, 2 * row);
    EXPECT_EQ(block.lent(), lent);
    ASSERT_EQ(ipSetXformArg(0, 2, kRows, h), IP_DONE);
    ASSERT_EQ(ipReapplyXformArgs(0, h), IP_DONE);
    size_t taken = used, given = 0;
    for (int guard = 0; guard < 10000; ++guard) {
      const bool end = taken == in.size();
      const WORD r = ipConvert(h, DWORD(in.size() - taken), end ? nullptr : in.data() + taken, &used, &next,
                               DWORD(out.size() - given), out.data() + given, &produced, &pos);
      taken += used;
      given += produced;
      if (r != 0) {
        EXPECT_EQ(r, IP_DONE);
        break;
      }
    }
    out.resize(given);
    EXPECT_EQ(out, Expected(in, t, false, true));
    EXPECT_FALSE(block.lent());
    ipClose(h);
  }
}

// The pages of a job are turned over in the block their owner keeps: lent
// from the traits to the close, the same memory page after page while the
// page fits it. What an earlier page left there never shows: a short page is
// padded with white, not with the last page's rows.
TEST(Mirror, PagesTurnedOverBorrowTheOwnersBlockPageAfterPage) {
  IpPageBlock block;
  const IpTraits t = Traits(13, 24, 9);
  const size_t row = iptest::RowBytes(t);
  const Bytes full = Rows(9, row, 3);
  {
    BYTE set[8];
    IpPageBlock* p = &block;
    std::memcpy(set, &p, sizeof p);
    Direct page(XformMirror, t, {1, 1, 9}, set);
    ASSERT_EQ(page.set_args(), IP_DONE);
    EXPECT_FALSE(block.lent());
    ASSERT_EQ(page.Traits(), IP_DONE | IP_WANTS_INPUT);
    EXPECT_TRUE(block.lent());
  }
  EXPECT_FALSE(block.lent());
  const BYTE* kept = block.Lend(1);
  block.GiveBack(kept);
  const size_t capacity = block.capacity();
  EXPECT_EQ(capacity, full.size());

  struct Page {
    const char* name;
    Bytes in;
    Bytes expected;
  };
  Bytes short_expected(full.size(), 0xFF);  // two rows, then white up to the count
  const Bytes two(full.begin(), full.begin() + std::ptrdiff_t(2 * row));
  const Bytes two_turned = Expected(two, t, true, true);
  std::copy(two_turned.begin(), two_turned.end(), short_expected.end() - std::ptrdiff_t(two_turned.size()));
  const Page pages[] = {
      {"a whole page", full, Expected(full, t, true, true)},
      {"another whole page", Rows(9, row, 77), Expected(Rows(9, row, 77), t, true, true)},
      {"a short page", two, short_expected},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    const jpegtest::PipelineRun run = jpegtest::RunPipeline({Borrowing({1, 1, 9}, &block)}, &t, page.in, row, 0);
    ASSERT_TRUE(run.done) << std::hex << run.last_result;
    EXPECT_EQ(run.output, page.expected);
    EXPECT_FALSE(block.lent());
    EXPECT_EQ(block.capacity(), capacity);
    const BYTE* again = block.Lend(1);
    EXPECT_EQ(again, kept);
    block.GiveBack(again);
  }
}

// A block that is out on loan already (another page's) is not lent twice:
// the page is kept in memory of its own and the other loan is untouched.
TEST(Mirror, ABlockLentElsewhereLeavesThePageToMemoryOfItsOwn) {
  IpPageBlock block;
  BYTE* other = block.Lend(64);
  ASSERT_NE(other, nullptr);
  std::memset(other, 0x5A, 64);
  const IpTraits t = Traits(4, 8, 3);
  const Bytes in = Rows(3, 4, 5);
  const jpegtest::PipelineRun run = jpegtest::RunPipeline({Borrowing({0, 1, 3}, &block)}, &t, in, 4, 0);
  ASSERT_TRUE(run.done) << std::hex << run.last_result;
  EXPECT_EQ(run.output, Expected(in, t, false, true));
  EXPECT_TRUE(block.lent());
  EXPECT_TRUE(std::all_of(other, other + 64, [](BYTE b) { return b == 0x5A; }));
  block.GiveBack(other);
  EXPECT_FALSE(block.lent());
}

}  // namespace
