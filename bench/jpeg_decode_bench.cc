// Decoding scan-like A4 pages at 300 and 600 dpi through ipConvert, against
// libjpeg-turbo decoding the same files in the same run (to YCbCr, integer
// DCT, no fancy upsampling): colour pages of text and a photo in 4:4:4, 4:2:2
// and 4:2:0, and grey pages of fine print and a halftone picture (where most
// blocks carry many coefficients), at q75 and q90, each made by libjpeg's
// encoder (baseline, standard tables). Reports megapixels per second for both
// and the ratio ours / libjpeg-turbo.
#include <map>
#include <string>
#include <tuple>

#include "against_turbo.h"

namespace {

// A4 in pixels at `dpi`.
int Width(int dpi) { return dpi == 600 ? 4960 : 2480; }
int Height(int dpi) { return dpi == 600 ? 7016 : 3508; }

const jpegtest::Image& Page(int components, int dpi) {
  static std::map<std::pair<int, int>, jpegtest::Image> pages;
  jpegtest::Image& page = pages[{components, dpi}];
  if (page.samples.empty())
    page = components == 3 ? jpegtest::MakeScanPage(Width(dpi), Height(dpi))
                           : jpegtest::MakeGreyPrintPage(Width(dpi), Height(dpi));
  return page;
}

// Sampling 0 is grey; otherwise the luma factors h × v.
const std::vector<uint8_t>& PageJpeg(int h_samp, int v_samp, int quality, int dpi) {
  static std::map<std::tuple<int, int, int, int>, std::vector<uint8_t>> files;
  auto& file = files[{h_samp, v_samp, quality, dpi}];
  if (file.empty())
    file = jpegtest::EncodeJpeg(Page(h_samp == 0 ? 1 : 3, dpi), {quality, std::max(h_samp, 1), v_samp});
  return file;
}

void BM_DecodePage(benchmark::State& state) {
  const int h_samp = static_cast<int>(state.range(0));
  const int v_samp = static_cast<int>(state.range(1));
  const int quality = static_cast<int>(state.range(2));
  const int dpi = static_cast<int>(state.range(3));
  const std::vector<uint8_t>& jpeg = PageJpeg(h_samp, v_samp, quality, dpi);
  const double pixels = double(Width(dpi)) * Height(dpi);
  WarmBuffers buffers(size_t(pixels) * (h_samp == 0 ? 1 : 3));
  TimeAgainstTurbo(
      state, pixels,
      [&] { return jpegtest::RunPipelineInto({jpegtest::JpegRecord()}, nullptr, jpeg, 64 * 1024, buffers.ours.data(),
                                             buffers.ours.size()); },
      [&] {
        return jpegtest::DecodeWithLibjpegInto(jpeg, false, buffers.turbo.data(), buffers.turbo.size())
                   ? buffers.turbo.size()
                   : 0;
      });
  state.counters["file_KB"] = double(jpeg.size()) / 1024;
  const char* layout = h_samp == 0 ? "grey" : h_samp == 1 ? "4:4:4" : v_samp == 1 ? "4:2:2" : "4:2:0";
  state.SetLabel(std::string(layout) + " q" + std::to_string(quality) + " " + std::to_string(dpi) + " dpi");
}

BENCHMARK(BM_DecodePage)
    ->ArgNames({"h", "v", "q", "dpi"})
    ->ArgsProduct({{1}, {1}, {75, 90}, {300, 600}})
    ->ArgsProduct({{2}, {1, 2}, {75, 90}, {300, 600}})
    ->ArgsProduct({{0}, {1}, {75, 90}, {300, 600}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
