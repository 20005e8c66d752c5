// The scanner's chain on a scan-like A4 page at 300 dpi (JPEG decode, then
// colour mode 2) against libjpeg-turbo decoding the same file straight to RGB
// in the same run; and the whole chain the scanner builds (with flip and
// realignment) on the same page. Reports megapixels per second for both and
// the ratio ours / libjpeg-turbo.
#include <cstring>

#include "against_turbo.h"

namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

const std::vector<uint8_t>& PageJpeg() {
  static const std::vector<uint8_t> file = jpegtest::EncodeJpeg(jpegtest::MakeScanPage(kWidth, kHeight), {85, 2, 1});
  return file;
}

const std::vector<uint16_t>& Offsets() {
  static const std::vector<uint16_t> offsets = [] {
    std::vector<uint16_t> o(kWidth);
    for (size_t x = 0; x < o.size(); ++x) o[x] = uint16_t(x % 40);
    return o;
  }();
  return offsets;
}

// Decode and colour mode 2; with `whole`, the flip and the realignment too.
std::vector<IpXformRecord> Chain(bool whole) {
  std::vector<IpXformRecord> records(whole ? 4 : 2);
  records[0] = jpegtest::JpegRecord();
  records[1].iBuiltin = IP_BUILTIN_COLOR_SPACE;
  records[1].aArg[0] = 2;
  if (whole) {
    records[2].iBuiltin = IP_BUILTIN_MIRROR;
    records[2].aArg[1] = 1;
    records[2].aArg[2] = kHeight;
    records[3].iBuiltin = IP_BUILTIN_REALIGN;
    records[3].aArg[0] = kWidth;
    const uint16_t* p = Offsets().data();
    std::memcpy(records[3].aArgData, &p, sizeof p);
  }
  return records;
}

void BM_ScannerChain(benchmark::State& state) {
  const std::vector<IpXformRecord> chain = Chain(state.range(0) != 0);
  const IpTraits traits{kWidth, 24, 3, 300 << 16, 300 << 16, kHeight, -1, -1};
  const std::vector<uint8_t>& jpeg = PageJpeg();
  WarmBuffers buffers(size_t(kWidth) * kHeight * 3);
  TimeAgainstTurbo(
      state, double(kWidth) * kHeight,
      [&] {
        return jpegtest::RunPipelineInto(chain, &traits, jpeg, 64 * 1024, buffers.ours.data(), buffers.ours.size());
      },
      [&] {
        return jpegtest::DecodeWithLibjpegInto(jpeg, true, buffers.turbo.data(), buffers.turbo.size())
                   ? buffers.turbo.size()
                   : 0;
      });
  state.SetLabel(state.range(0) ? "decode, mode 2, flip, realign" : "decode, mode 2");
}

BENCHMARK(BM_ScannerChain)->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
