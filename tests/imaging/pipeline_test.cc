// The pipeline API and its driver, with a small echo transform of our own
// whose appetite the tests choose.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "imaging/pipeline.h"

namespace {

// Echo: copies its input to its output in pieces of `chunk` bytes.
// Arguments: 0 header size, 1 bytes skipped with the header, 2 minimum input,
// 3 chunk (also the minimum output), 4 a gap left in the output positions
// after each chunk, 5 non-zero: also fill the 12 slack bytes behind a chunk,
// 6 a move of the input position (ahead or back) once, after the first chunk,
// 7 non-zero n: a new page starts with every n-th chunk.
struct Echo {
  intptr_t args[8] = {};
  IpTraits traits = {};
  DWORD in_pos = 0, out_pos = 0;
  int set_args_calls = 0;
  int chunks = 0;
};

int g_pages_begun = 0;  // beginPage calls on every echo

Echo* AsEcho(IP_XFORM_HANDLE h) { return static_cast<Echo*>(h); }

intptr_t g_last_arg7 = 0;  // argument word 7 as setArgs last saw it

const IpXformFuncs kEcho = {
    [](IP_XFORM_HANDLE* out) -> WORD {
      *out = new Echo;
      return IP_DONE;
    },
    [](IP_XFORM_HANDLE h, const IpTraits* t) -> WORD {
      AsEcho(h)->traits = *t;
      return IP_DONE;
    },
    [](IP_XFORM_HANDLE h, const intptr_t args[8], const BYTE*) -> WORD {
      std::memcpy(AsEcho(h)->args, args, sizeof AsEcho(h)->args);
      ++AsEcho(h)->set_args_calls;
      g_last_arg7 = args[7];
      return IP_DONE;
    },
    [](IP_XFORM_HANDLE h, DWORD* n) -> WORD {
      *n = static_cast<DWORD>(AsEcho(h)->args[0]);
      return IP_DONE;
    },
    [](IP_XFORM_HANDLE h, DWORD avail, const BYTE*, DWORD* used, DWORD* next, IpTraits* in, IpTraits* out) -> WORD {
      Echo* e = AsEcho(h);
      const DWORD skip = static_cast<DWORD>(e->args[1]);
      if (avail < skip) return IP_FATAL_ERROR;
      *used = skip;
      *next = e->in_pos = skip;
      *in = *out = e->traits;
      return IP_DONE | IP_WANTS_INPUT;
    },
    [](IP_XFORM_HANDLE h, DWORD* min_in, DWORD* min_out) -> WORD {
      *min_in = static_cast<DWORD>(AsEcho(h)->args[2]);
      *min_out = static_cast<DWORD>(AsEcho(h)->args[3]);
      return IP_DONE;
    },
    [](IP_XFORM_HANDLE h, DWORD avail, const BYTE* in, DWORD* used, DWORD* next, DWORD out_avail, BYTE* out,
       DWORD* produced, DWORD* out_pos) -> WORD {
      Echo* e = AsEcho(h);
      const DWORD chunk = static_cast<DWORD>(e->args[3]);
      *used = *produced = 0;
      *next = e->in_pos;
      *out_pos = e->out_pos;
      if (in == nullptr) return IP_DONE;
      if (avail < chunk) return IP_WANTS_INPUT;  // needs a whole chunk at once
      if (out_avail < chunk) return IP_FATAL_ERROR;
      std::memcpy(out, in, chunk);
      if (e->args[5] != 0) std::memset(out + chunk, 0xEE, 12);
      *used = *produced = chunk;
      e->in_pos += chunk;
      if (e->chunks == 0) e->in_pos += static_cast<DWORD>(e->args[6]);
      e->out_pos += chunk + static_cast<DWORD>(e->args[4]);
      *next = e->in_pos;
      const bool page = e->args[7] != 0 && e->chunks % e->args[7] == 0;
      ++e->chunks;
      return IP_WANTS_INPUT | IP_ROW_CONSUMED | IP_ROW_PRODUCED | (page ? IP_OUTPUT_PAGE : 0);
    },
    [](IP_XFORM_HANDLE) -> WORD {
      ++g_pages_begun;
      return IP_DONE;
    },
    [](IP_XFORM_HANDLE, DWORD, const BYTE*) -> WORD { return IP_FATAL_ERROR; },
    [](IP_XFORM_HANDLE h) -> WORD {
      delete AsEcho(h);
      return IP_DONE;
    },
};

IpXformRecord EchoRecord(intptr_t header, intptr_t skip, intptr_t min_in, intptr_t chunk) {
  IpXformRecord r{};
  r.pFuncs = &kEcho;
  r.aArg[0] = header;
  r.aArg[1] = skip;
  r.aArg[2] = min_in;
  r.aArg[3] = chunk;
  return r;
}

std::vector<BYTE> Counting(size_t n) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + i / 251);
  return v;
}

// Tells the pipeline its input has ended, discarding any output.
WORD EndOfInput(IP_HANDLE h) {
  DWORD used = 0, next = 0;
  return ipConvert(h, 0, nullptr, &used, &next, 0, nullptr, nullptr, nullptr);
}

struct Drained {
  std::vector<BYTE> output;
  WORD result = 0;
};

// Offers `input` in pieces of `piece` bytes, then the end, until done.
Drained Drain(IP_HANDLE h, const std::vector<BYTE>& input, size_t piece, size_t out_piece = 4096) {
  Drained d;
  std::vector<BYTE> out(out_piece);
  size_t pos = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    const bool end = pos >= input.size();
    DWORD used = 0, next = 0, produced = 0, out_pos = 0;
    const DWORD n = end ? 0 : static_cast<DWORD>(std::min(piece, input.size() - pos));
    d.result = ipConvert(h, n, end ? nullptr : input.data() + pos, &used, &next, static_cast<DWORD>(out.size()),
                         out.data(), &produced, &out_pos);
    EXPECT_EQ(out_pos, d.output.size());
    pos += used;
    d.output.insert(d.output.end(), out.begin(), out.begin() + produced);
    if (d.result != 0) break;
  }
  return d;
}

TEST(PipelineOpen, RejectsBadArgumentsWithoutAHandle) {
  IpXformRecord records[9] = {};
  for (auto& r : records) r = EchoRecord(1, 0, 1, 1);
  IP_HANDLE h = nullptr;
  EXPECT_EQ(ipOpen(0, records, 0, &h), IP_FATAL_ERROR);
  EXPECT_EQ(ipOpen(9, records, 0, &h), IP_FATAL_ERROR);
  EXPECT_EQ(ipOpen(1, nullptr, 0, &h), IP_FATAL_ERROR);
  EXPECT_EQ(ipOpen(1, records, -1, &h), IP_FATAL_ERROR);
  EXPECT_EQ(ipOpen(1, records, 0, nullptr), IP_FATAL_ERROR);
  EXPECT_EQ(h, nullptr);
  ASSERT_EQ(ipOpen(8, records, 16, &h), IP_DONE);
  EXPECT_EQ(ipClose(h), IP_DONE);
}

TEST(PipelineOpen, EmptyOrOutOfRangeBuiltinFailsAfterStoringTheHandle) {
  for (int32_t index : {8, -1, 21, INT32_MIN}) {
    SCOPED_TRACE(index);
    IpXformRecord record{};
    record.iBuiltin = index;
    IP_HANDLE h = nullptr;
    EXPECT_EQ(ipOpen(1, &record, 0, &h), IP_FATAL_ERROR);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(EndOfInput(h), IP_FATAL_ERROR);
    EXPECT_EQ(ipClose(h), IP_DONE);
  }
}

TEST(PipelineOpen, StaleHandlesAreRefused) {
  IpXformRecord record = EchoRecord(1, 0, 1, 1);
  IP_HANDLE h = nullptr;
  ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
  EXPECT_EQ(ipClose(h), IP_DONE);
  // A second close, and any other call, must not touch the freed block.
  EXPECT_EQ(ipClose(h), IP_FATAL_ERROR);
  EXPECT_EQ(EndOfInput(h), IP_FATAL_ERROR);
  EXPECT_EQ(ipSetXformArg(0, 0, 1, h), IP_FATAL_ERROR);
  EXPECT_EQ(ipClose(nullptr), IP_FATAL_ERROR);
  int not_a_pipeline = 0;
  EXPECT_EQ(ipClose(reinterpret_cast<IP_HANDLE>(&not_a_pipeline)), IP_FATAL_ERROR);
}

TEST(PipelineTraits, InputTraitsTakeWholeDpiAndOnlyBeforeTheFirstOpen) {
  IpXformRecord record = EchoRecord(1, 0, 1, 4);
  IP_HANDLE h = nullptr;
  ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
  IpTraits traits{100, 8, 1, 300, 300 << 16, 7, -1, -1};
  ASSERT_EQ(ipSetInputTraits(h, &traits), IP_DONE);
  IpTraits in{}, out{};
  EXPECT_EQ(ipGetTraits(h, &in, nullptr), IP_FATAL_ERROR);  // not known yet

  const std::vector<BYTE> input = Counting(40);
  const Drained d = Drain(h, input, 40);
  EXPECT_EQ(d.result, IP_DONE);
  EXPECT_EQ(d.output, input);
  ASSERT_EQ(ipGetTraits(h, &in, &out), IP_DONE);
  EXPECT_EQ(in.lXResolution, 300 << 16);
  EXPECT_EQ(in.lYResolution, 300 << 16);
  EXPECT_EQ(out.lNumRows, 10);  // rows the last transform produced
  EXPECT_EQ(in.lNumRows, 10);   // rows the first consumed
  EXPECT_EQ(ipSetInputTraits(h, &traits), IP_FATAL_ERROR);

  // Once done, it stays done.
  EXPECT_EQ(EndOfInput(h), IP_DONE);
  EXPECT_EQ(ipClose(h), IP_DONE);
}

TEST(PipelineArgs, SetAndReapplyPointerSizedArguments) {
  IpXformRecord record = EchoRecord(1, 0, 1, 4);
  IP_HANDLE h = nullptr;
  ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
  EXPECT_EQ(ipSetXformArg(0, 8, 1, h), IP_FATAL_ERROR);
  EXPECT_EQ(ipSetXformArg(0, -1, 1, h), IP_FATAL_ERROR);
  EXPECT_EQ(ipSetXformArg(1, 0, 1, h), IP_FATAL_ERROR);
  EXPECT_EQ(ipSetXformArg(-1, 0, 1, h), IP_FATAL_ERROR);
  EXPECT_EQ(ipReapplyXformArgs(0, h), IP_FATAL_ERROR);  // not opened yet

  // Start the transform, then hand it a pointer.
  BYTE four[4] = {1, 2, 3, 4};
  DWORD used = 0, next = 0;
  ASSERT_EQ(ipConvert(h, 4, four, &used, &next, 0, nullptr, nullptr, nullptr), 0);
  static int target = 0;
  const intptr_t pointer = reinterpret_cast<intptr_t>(&target);
  ASSERT_EQ(ipSetXformArg(0, 7, pointer, h), IP_DONE);
  ASSERT_EQ(ipReapplyXformArgs(0, h), IP_DONE);
  EXPECT_EQ(g_last_arg7, pointer);
  EXPECT_EQ(ipReapplyXformArgs(1, h), IP_FATAL_ERROR);
  ipClose(h);
}

TEST(PipelineConvert, EmptyInputBeforeTheMinimumUsesNothing) {
  IpXformRecord record = EchoRecord(100, 0, 1, 1);
  IP_HANDLE h = nullptr;
  ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
  BYTE byte = 0;
  DWORD used = 9, next = 9, produced = 9, out_pos = 9;
  EXPECT_EQ(ipConvert(h, 0, &byte, &used, &next, 1, &byte, &produced, &out_pos), 0);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(ipConvert(h, 1, nullptr, nullptr, &next, 1, &byte, &produced, &out_pos), IP_FATAL_ERROR);
  EXPECT_EQ(ipConvert(h, 1, &byte, &used, &next, 1, &byte, nullptr, &out_pos), IP_FATAL_ERROR);
  ipClose(h);
}

TEST(PipelineConvert, NullOutputDiscardsAndCountsTheBytes) {
  IpXformRecord record = EchoRecord(1, 0, 1, 10);
  IP_HANDLE h = nullptr;
  ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
  const std::vector<BYTE> input = Counting(50);
  DWORD used = 0, next = 0;
  DWORD produced = 0;
  EXPECT_EQ(ipConvert(h, 50, input.data(), &used, &next, 0, nullptr, &produced, nullptr), 0);
  EXPECT_EQ(used, 50u);
  EXPECT_EQ(next, 50u);
  EXPECT_EQ(produced, 50u);
  EXPECT_EQ(EndOfInput(h), IP_DONE);
  ipClose(h);
}

struct BufferCase {
  const char* name;
  intptr_t header, skip, min_in, chunk;
  size_t input, piece, out_piece;
};

// Held bytes survive every reallocation of the input buffer, and a transform
// that needs more than the buffer holds gets a bigger one.
TEST(PipelineConvert, BytesArriveIntactWhateverTheBufferRules) {
  const BufferCase cases[] = {
      {"buffer grows from the header size, bytes held", 10, 3, 5000, 100, 3 + 100 * 150, 20003, 4096},
      {"same, fed a byte at a time", 10, 3, 5000, 100, 3 + 100 * 30, 1, 7},
      {"odd pieces", 64, 5, 1200, 48, 5 + 48 * 200, 13, 47},
      {"a chunk larger than the buffer", 1, 0, 10, 3000, 3000 * 7, 4096, 3000},
      {"a chunk larger than the buffer, small pieces", 1, 0, 10, 2500, 2500 * 3, 999, 2500},
      {"short page shorter than the header", 17000, 2, 1, 10, 2 + 10 * 50, 4096, 4096},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    IpXformRecord record = EchoRecord(c.header, c.skip, c.min_in, c.chunk);
    IP_HANDLE h = nullptr;
    ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
    const std::vector<BYTE> input = Counting(c.input);
    const Drained d = Drain(h, input, c.piece, c.out_piece);
    EXPECT_EQ(d.result, IP_DONE);
    EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), input.begin() + c.skip, input.end()));
    EXPECT_EQ(d.output.size(), input.size() - static_cast<size_t>(c.skip));
    ipClose(h);
  }
}

TEST(PipelineConvert, ChainPassesRowsThroughTheInterTransformBuffers) {
  IpXformRecord records[3] = {EchoRecord(8, 2, 100, 30), EchoRecord(0, 0, 30, 30), EchoRecord(0, 0, 30, 30)};
  IP_HANDLE h = nullptr;
  ASSERT_EQ(ipOpen(3, records, 0, &h), IP_DONE);
  const std::vector<BYTE> input = Counting(2 + 30 * 40);
  const Drained d = Drain(h, input, 17, 11);
  EXPECT_EQ(d.result, IP_DONE);
  EXPECT_EQ(d.output, std::vector<BYTE>(input.begin() + 2, input.end()));
  IpTraits out{};
  ASSERT_EQ(ipGetTraits(h, nullptr, &out), IP_DONE);
  EXPECT_EQ(out.lNumRows, 40);
  ipClose(h);
}

// The last transform writes into the caller's buffer when there is room, yet
// never past that room with its slack bytes, and output that does not follow
// on from what a call delivered still waits for the next call.
TEST(PipelineConvert, OutputStraightIntoTheCallersBufferKeepsItsBoundsAndPositions) {
  constexpr DWORD kChunk = 30;
  struct {
    const char* name;
    DWORD gap, room;
  } const cases[] = {
      {"contiguous, room for two chunks and a piece", 0, 2 * kChunk + 5},
      {"a gap after every chunk", 5, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IpXformRecord record = EchoRecord(1, 0, kChunk, kChunk);
    record.aArg[4] = c.gap;
    record.aArg[5] = 1;
    IP_HANDLE h = nullptr;
    ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
    const std::vector<BYTE> input = Counting(kChunk * 6);
    std::vector<BYTE> out(c.room + 64), all;
    size_t pos = 0;
    for (int calls = 0; calls < 100; ++calls) {
      std::fill(out.begin(), out.end(), 0x11);
      const bool end = pos == input.size();
      DWORD used = 0, next = 0, produced = 0, out_pos = 0;
      const WORD r = ipConvert(h, static_cast<DWORD>(input.size() - pos), end ? nullptr : input.data() + pos, &used,
                               &next, c.room, out.data(), &produced, &out_pos);
      pos += used;
      EXPECT_EQ(std::count(out.begin() + c.room, out.end(), 0x11), 64) << "written past the caller's room";
      if (c.gap != 0 && produced != 0) {
        // One chunk per call: the next one starts further on.
        EXPECT_EQ(produced, kChunk);
        EXPECT_EQ(out_pos, all.size() / kChunk * (kChunk + c.gap));
      } else {
        EXPECT_EQ(out_pos, all.size());
      }
      all.insert(all.end(), out.begin(), out.begin() + produced);
      if (r != 0) {
        EXPECT_EQ(r, IP_DONE);
        break;
      }
    }
    EXPECT_EQ(all, input);
    ipClose(h);
  }
}

// Feeds from wherever the pipeline asks next, as a caller that can seek
// does, until done.
std::vector<BYTE> DrainSeeking(IP_HANDLE h, const std::vector<BYTE>& input, size_t piece) {
  std::vector<BYTE> output, out(4096);
  size_t pos = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    const bool end = pos >= input.size();
    DWORD used = 0, next = 0, produced = 0, out_pos = 0;
    const DWORD n = end ? 0 : static_cast<DWORD>(std::min(piece, input.size() - pos));
    const WORD r = ipConvert(h, n, end ? nullptr : input.data() + pos, &used, &next, static_cast<DWORD>(out.size()),
                             out.data(), &produced, &out_pos);
    output.insert(output.end(), out.begin(), out.begin() + produced);
    if (r != 0) {
      EXPECT_EQ(r, IP_DONE);
      break;
    }
    pos = next;
  }
  return output;
}

// A first transform that moves its input position: the bytes the pipeline
// held beyond the old position are dropped, and the caller is asked for the
// new one, ahead or back.
TEST(PipelineConvert, AFirstTransformSkipsAheadOrRewinds) {
  constexpr size_t kChunk = 10;
  const std::vector<BYTE> input = Counting(kChunk * 6);
  auto from = [&](size_t begin, size_t end) { return std::vector<BYTE>(input.begin() + begin, input.begin() + end); };
  auto join = [](std::vector<BYTE> a, const std::vector<BYTE>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* name;
    intptr_t move;
    size_t piece;
    std::vector<BYTE> expected;
  } cases[] = {
      {"ahead, past bytes already held", 10, 35, join(from(0, 10), from(20, 60))},
      {"ahead, fed a byte at a time", 10, 1, join(from(0, 10), from(20, 60))},
      {"back to the start", -10, 35, join(from(0, 10), from(0, 60))},
      {"back, fed in odd pieces", -10, 7, join(from(0, 10), from(0, 60))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IpXformRecord record = EchoRecord(1, 0, kChunk, kChunk);
    record.aArg[6] = c.move;
    IP_HANDLE h = nullptr;
    ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
    EXPECT_EQ(DrainSeeking(h, input, c.piece), c.expected);
    ipClose(h);
  }
}

// A page that a transform other than the last starts is begun in the
// transform after it; the rows still pass whole. The first page comes before
// the next transform is open: its start is that page's beginning.
TEST(PipelineConvert, PagesOfAnInnerTransformBeginInTheNextOne) {
  const struct {
    const char* name;
    int pager;  // which of the three transforms starts pages
    int expected_pages;
  } cases[] = {
      {"the first", 0, 2},
      {"the middle one", 1, 2},
      {"the last: nobody after it to tell", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IpXformRecord records[3] = {EchoRecord(8, 0, 30, 30), EchoRecord(0, 0, 30, 30), EchoRecord(0, 0, 30, 30)};
    records[c.pager].aArg[7] = 2;  // a page with chunks 0, 2 and 4
    IP_HANDLE h = nullptr;
    ASSERT_EQ(ipOpen(3, records, 0, &h), IP_DONE);
    g_pages_begun = 0;
    const std::vector<BYTE> input = Counting(30 * 6);
    const Drained d = Drain(h, input, 17, 11);
    EXPECT_EQ(d.result, IP_DONE);
    EXPECT_EQ(d.output, input);
    EXPECT_EQ(g_pages_begun, c.expected_pages);
    ipClose(h);
  }
}

TEST(PipelineConvert, PeeksSeeEveryByteAndAThrowingPeekFails) {
  struct Seen {
    size_t in = 0, out = 0;
  } seen;
  IpXformRecord record = EchoRecord(1, 0, 1, 5);
  record.pPeekContext = &seen;
  record.pfnInputPeek = [](IP_HANDLE, const IpTraits*, DWORD n, const BYTE*, DWORD, void* ctx) {
    static_cast<Seen*>(ctx)->in += n;
  };
  record.pfnOutputPeek = [](IP_HANDLE, const IpTraits*, DWORD n, const BYTE*, DWORD, void* ctx) {
    static_cast<Seen*>(ctx)->out += n;
  };
  IP_HANDLE h = nullptr;
  ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
  const Drained d = Drain(h, Counting(100), 33);
  EXPECT_EQ(d.result, IP_DONE);
  EXPECT_EQ(seen.in, 100u);
  EXPECT_EQ(seen.out, 100u);
  ipClose(h);

  record.pfnOutputPeek = [](IP_HANDLE, const IpTraits*, DWORD, const BYTE*, DWORD, void*) {
    throw std::runtime_error("peek");
  };
  ASSERT_EQ(ipOpen(1, &record, 0, &h), IP_DONE);
  EXPECT_EQ(Drain(h, Counting(100), 33).result, IP_FATAL_ERROR);
  EXPECT_EQ(EndOfInput(h), IP_FATAL_ERROR);  // stays failed
  EXPECT_EQ(ipClose(h), IP_DONE);
}

}  // namespace
