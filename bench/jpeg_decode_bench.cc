// Decoding scan-like A4 pages at 300 dpi through ipConvert, against
// libjpeg-turbo decoding the same files in the same run (to YCbCr, integer
// DCT, no fancy upsampling): 4:4:4, 4:2:2, 4:2:0 and grey at q75 and q90.
// Reports megapixels per second for both and the ratio ours / libjpeg-turbo.
#include <map>
#include <string>
#include <tuple>

#include "against_turbo.h"

namespace {

constexpr int kWidth = 2480;  // A4 at 300 dpi
constexpr int kHeight = 3508;

const jpegtest::Image& Page(int components) {
  static const jpegtest::Image colour = jpegtest::MakeScanPage(kWidth, kHeight);
  static const jpegtest::Image grey = [] {
    jpegtest::Image g{kWidth, kHeight, 1, std::vector<uint8_t>(size_t(kWidth) * kHeight)};
    for (size_t i = 0; i < g.samples.size(); ++i) {
      const uint8_t* p = &colour.samples[3 * i];
      g.samples[i] = uint8_t((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }
    return g;
  }();
  return components == 1 ? grey : colour;
}

// Sampling 0 is grey; otherwise the luma factors h × v.
const std::vector<uint8_t>& PageJpeg(int h_samp, int v_samp, int quality) {
  static std::map<std::tuple<int, int, int>, std::vector<uint8_t>> files;
  auto& file = files[{h_samp, v_samp, quality}];
  if (file.empty()) file = jpegtest::EncodeJpeg(Page(h_samp == 0 ? 1 : 3), {quality, std::max(h_samp, 1), v_samp});
  return file;
}

void BM_DecodePage(benchmark::State& state) {
  const int h_samp = static_cast<int>(state.range(0));
  const int v_samp = static_cast<int>(state.range(1));
  const int quality = static_cast<int>(state.range(2));
  const std::vector<uint8_t>& jpeg = PageJpeg(h_samp, v_samp, quality);
  WarmBuffers buffers(size_t(kWidth) * kHeight * (h_samp == 0 ? 1 : 3));
  TimeAgainstTurbo(
      state, double(kWidth) * kHeight,
      [&] { return jpegtest::RunPipelineInto({jpegtest::JpegRecord()}, nullptr, jpeg, 64 * 1024, buffers.ours.data(),
                                             buffers.ours.size()); },
      [&] {
        return jpegtest::DecodeWithLibjpegInto(jpeg, false, buffers.turbo.data(), buffers.turbo.size())
                   ? buffers.turbo.size()
                   : 0;
      });
  state.counters["file_KB"] = double(jpeg.size()) / 1024;
  const char* layout = h_samp == 0 ? "grey" : h_samp == 1 ? "4:4:4" : v_samp == 1 ? "4:2:2" : "4:2:0";
  state.SetLabel(std::string(layout) + " q" + std::to_string(quality));
}

BENCHMARK(BM_DecodePage)
    ->ArgNames({"h", "v", "q"})
    ->ArgsProduct({{1}, {1}, {75, 90}})
    ->ArgsProduct({{2}, {1, 2}, {75, 90}})
    ->ArgsProduct({{0}, {1}, {75, 90}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
