// Decoding scan-like A4 pages at 300 dpi through ipConvert, against
// libjpeg-turbo decoding the same files in the same run (to YCbCr, integer
// DCT, no fancy upsampling). Reports megapixels per second for both and the
// ratio ours / libjpeg-turbo.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <string>

#include "support/jpeg_support.h"

namespace {

constexpr int kWidth = 2480;   // A4 at 300 dpi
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

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DecodePage(benchmark::State& state) {
  const int h_samp = static_cast<int>(state.range(0));
  const int quality = static_cast<int>(state.range(1));
  const std::vector<uint8_t>& jpeg = PageJpeg(h_samp, quality);
  double ours = 0, turbo = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const jpegtest::PipelineRun run = jpegtest::RunJpegPipeline(jpeg, 64 * 1024, 0);
    auto t1 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> reference = jpegtest::DecodeWithLibjpeg(jpeg);
    auto t2 = std::chrono::steady_clock::now();
    if (!run.done || run.output.size() != reference.size()) {
      state.SkipWithError("decoding failed");
      return;
    }
    benchmark::DoNotOptimize(run.output.data());
    benchmark::DoNotOptimize(reference.data());
    ours += Seconds(t1 - t0);
    turbo += Seconds(t2 - t1);
  }
  const double megapixels = double(kWidth) * kHeight / 1e6 * double(state.iterations());
  state.counters["ours_MPps"] = megapixels / ours;
  state.counters["turbo_MPps"] = megapixels / turbo;
  state.counters["ratio"] = turbo / ours;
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
