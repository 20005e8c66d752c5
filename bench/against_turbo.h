// Times our pipeline and libjpeg-turbo on the same page in the same run, and
// reports megapixels per second for both and the ratio ours / turbo.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "support/jpeg_support.h"

// `ours` answers a pipeline run, `turbo` libjpeg-turbo's output of the same
// size; `pixels` is the page's size.
template <class Ours, class Turbo>
void TimeAgainstTurbo(benchmark::State& state, double pixels, Ours ours, Turbo turbo) {
  const auto seconds = [](std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); };
  double ours_s = 0, turbo_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const jpegtest::PipelineRun run = ours();
    const auto t1 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> reference = turbo();
    const auto t2 = std::chrono::steady_clock::now();
    if (!run.done || run.output.size() != reference.size()) {
      state.SkipWithError("our pipeline failed");
      return;
    }
    benchmark::DoNotOptimize(run.output.data());
    benchmark::DoNotOptimize(reference.data());
    ours_s += seconds(t1 - t0);
    turbo_s += seconds(t2 - t1);
  }
  const double megapixels = pixels / 1e6 * double(state.iterations());
  state.counters["ours_MPps"] = megapixels / ours_s;
  state.counters["turbo_MPps"] = megapixels / turbo_s;
  state.counters["ratio"] = turbo_s / ours_s;
}
