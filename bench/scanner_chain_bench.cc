// The scanner's chain on a scan-like A4 page at 300 dpi (JPEG decode, colour
// mode 2, flip, realignment) against libjpeg-turbo decoding the same file
// straight to RGB in the same run. Reports megapixels per second for both and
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

std::vector<IpXformRecord> Chain(const std::vector<uint16_t>& offsets) {
  std::vector<IpXformRecord> records(4);
  records[0].iBuiltin = IP_BUILTIN_JPEG_DECODE;
  records[1].iBuiltin = IP_BUILTIN_COLOR_SPACE;
  records[1].aArg[0] = 2;
  records[2].iBuiltin = IP_BUILTIN_MIRROR;
  records[2].aArg[1] = 1;
  records[2].aArg[2] = kHeight;
  records[3].iBuiltin = IP_BUILTIN_REALIGN;
  records[3].aArg[0] = kWidth;
  const uint16_t* p = offsets.data();
  std::memcpy(records[3].aArgData, &p, sizeof p);
  return records;
}

void BM_ScannerChain(benchmark::State& state) {
  std::vector<uint16_t> offsets(kWidth);
  for (size_t x = 0; x < offsets.size(); ++x) offsets[x] = uint16_t(x % 40);
  const std::vector<IpXformRecord> chain = Chain(offsets);
  const IpTraits traits{kWidth, 24, 3, 300 << 16, 300 << 16, kHeight, -1, -1};
  const std::vector<uint8_t>& jpeg = PageJpeg();
  TimeAgainstTurbo(
      state, double(kWidth) * kHeight, [&] { return jpegtest::RunPipeline(chain, &traits, jpeg, 64 * 1024, 0); },
      [&jpeg] { return jpegtest::DecodeToRgbWithLibjpeg(jpeg); });
}

BENCHMARK(BM_ScannerChain)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
