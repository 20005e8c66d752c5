// Decoding scan-like A4 pages at 300 dpi through ipConvert, against
// libjpeg-turbo decoding the same files in the same run (to YCbCr, integer
// DCT, no fancy upsampling). Reports megapixels per second for both and the
// ratio ours / libjpeg-turbo.
#include <map>
#include <string>

#include "against_turbo.h"

namespace {

constexpr int kWidth = 2480;  // A4 at 300 dpi
constexpr int kHeight = 3508;

const jpegtest::Image& Page() {
  static const jpegtest::Image page = jpegtest::MakeScanPage(kWidth, kHeight);
  return page;
}

const std::vector<uint8_t>& PageJpeg(int h_samp, int quality) {
  static std::map<std::pair<int, int>, std::vector<uint8_t>> files;
  auto& file = files[{h_samp, quality}];
  if (file.empty()) file = jpegtest::EncodeJpeg(Page(), {quality, h_samp, 1});
  return file;
}

void BM_DecodePage(benchmark::State& state) {
  const int h_samp = static_cast<int>(state.range(0));
  const int quality = static_cast<int>(state.range(1));
  const std::vector<uint8_t>& jpeg = PageJpeg(h_samp, quality);
  TimeAgainstTurbo(
      state, double(kWidth) * kHeight, [&jpeg] { return jpegtest::RunJpegPipeline(jpeg, 64 * 1024, 0); },
      [&jpeg] { return jpegtest::DecodeWithLibjpeg(jpeg); });
  state.counters["file_KB"] = double(jpeg.size()) / 1024;
  state.SetLabel(std::string(h_samp == 1 ? "4:4:4" : "4:2:2") + " q" + std::to_string(quality));
}

BENCHMARK(BM_DecodePage)
    ->ArgNames({"h_samp", "quality"})
    ->Args({1, 75})
    ->Args({1, 90})
    ->Args({2, 75})
    ->Args({2, 90})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
