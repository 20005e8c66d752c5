// The scanner's chain on a scan-like A4 page (JPEG decode, then colour mode
// 2) against libjpeg-turbo decoding the same file straight to RGB in the same
// run; and the whole chain the scanner builds for a page the device marks as
// turned over (with flip and realignment) on the same page. Reports
// megapixels per second for both and the ratio ours / libjpeg-turbo.
//
// BM_ScannerChainPages runs the whole chain on 600 dpi pages of one job in a
// row, the flip's page lent by a block the job keeps, as the device client
// keeps one; `faults_per_page` counts this thread's page faults per page
// after the job's first, untimed page.
#include <sys/resource.h>

#include <cstring>

#include "against_turbo.h"
#include "imaging/page_block.h"

namespace {

// An A4 page at a resolution: its JPEG file and its realignment offsets.
struct Page {
  int width;
  int height;
  int dpi;
  std::vector<uint8_t> jpeg;
  std::vector<uint16_t> offsets;
};

Page MakePage(int width, int height, int dpi) {
  Page page{width, height, dpi, jpegtest::EncodeJpeg(jpegtest::MakeScanPage(width, height), {85, 2, 1}), {}};
  page.offsets.resize(size_t(width));
  for (size_t x = 0; x < page.offsets.size(); ++x) page.offsets[x] = uint16_t(x % 40);
  return page;
}

const Page& A4(int dpi) {
  static const Page at300 = MakePage(2480, 3508, 300);
  if (dpi == 300) return at300;
  static const Page at600 = MakePage(4960, 7016, 600);
  return at600;
}

// Decode and colour mode 2; with `whole`, the flip (its page lent by `block`)
// and the realignment too.
std::vector<IpXformRecord> Chain(const Page& page, bool whole, IpPageBlock* block) {
  std::vector<IpXformRecord> records(whole ? 4 : 2);
  records[0] = jpegtest::JpegRecord();
  records[1].iBuiltin = IP_BUILTIN_COLOR_SPACE;
  records[1].aArg[0] = 2;
  if (whole) {
    records[2].iBuiltin = IP_BUILTIN_MIRROR;
    records[2].aArg[1] = 1;
    records[2].aArg[2] = page.height;
    std::memcpy(records[2].aArgData, &block, sizeof block);
    records[3].iBuiltin = IP_BUILTIN_REALIGN;
    records[3].aArg[0] = page.width;
    const uint16_t* p = page.offsets.data();
    std::memcpy(records[3].aArgData, &p, sizeof p);
  }
  return records;
}

IpTraits TraitsOf(const Page& page) {
  return {page.width, 24, 3, page.dpi << 16, page.dpi << 16, page.height, -1, -1};
}

size_t Turbo(const Page& page, WarmBuffers& buffers) {
  return jpegtest::DecodeWithLibjpegInto(page.jpeg, true, buffers.turbo.data(), buffers.turbo.size())
             ? buffers.turbo.size()
             : 0;
}

void BM_ScannerChain(benchmark::State& state) {
  const Page& page = A4(300);
  IpPageBlock block;
  const std::vector<IpXformRecord> chain = Chain(page, state.range(0) != 0, &block);
  const IpTraits traits = TraitsOf(page);
  WarmBuffers buffers(size_t(page.width) * page.height * 3);
  TimeAgainstTurbo(
      state, double(page.width) * page.height,
      [&] {
        return jpegtest::RunPipelineInto(chain, &traits, page.jpeg, 64 * 1024, buffers.ours.data(),
                                         buffers.ours.size());
      },
      [&] { return Turbo(page, buffers); });
  state.SetLabel(state.range(0) ? "decode, mode 2, flip, realign" : "decode, mode 2");
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void BM_ScannerChainPages(benchmark::State& state) {
  const Page& page = A4(600);
  IpPageBlock block;
  const std::vector<IpXformRecord> chain = Chain(page, true, &block);
  const IpTraits traits = TraitsOf(page);
  WarmBuffers buffers(size_t(page.width) * page.height * 3);
  const auto run = [&] {
    return jpegtest::RunPipelineInto(chain, &traits, page.jpeg, 64 * 1024, buffers.ours.data(), buffers.ours.size());
  };
  if (run() != buffers.ours.size()) {  // the job's first page
    state.SkipWithError("the first page failed");
    return;
  }
  long faults = 0;
  TimeAgainstTurbo(
      state, double(page.width) * page.height,
      [&] {
        const long before = MinorFaults();
        const size_t bytes = run();
        faults += MinorFaults() - before;
        return bytes;
      },
      [&] { return Turbo(page, buffers); });
  state.counters["faults_per_page"] = double(faults) / double(state.iterations());
  state.SetLabel("600 dpi pages of a job: decode, mode 2, flip, realign");
}

BENCHMARK(BM_ScannerChain)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScannerChainPages)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
