// Times our pipeline and libjpeg-turbo on the same page in the same run, and
// reports megapixels per second for both and the ratio ours / turbo. Both
// sides write into buffers made once and touched before the first run, so the
// figures time decoding, not the page faults of a fresh 26 MB page.
//
// The machine is usually shared: pin the run to one CPU (taskset -c N), repeat
// it and take the median ratio; absolute rates mean little.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "support/jpeg_support.h"

// Output buffers of one page for both sides, kept between iterations.
struct WarmBuffers {
  explicit WarmBuffers(size_t bytes) : ours(bytes, 1), turbo(bytes, 1) {}
  std::vector<uint8_t> ours, turbo;
};

// `ours` and `turbo` decode the page into their buffer and answer the bytes
// written (0 on a failure); `pixels` is the page's size.
template <class Ours, class Turbo>
void TimeAgainstTurbo(benchmark::State& state, double pixels, Ours ours, Turbo turbo) {
  const auto seconds = [](std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); };
  double ours_s = 0, turbo_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const size_t ours_bytes = ours();
    const auto t1 = std::chrono::steady_clock::now();
    const size_t turbo_bytes = turbo();
    const auto t2 = std::chrono::steady_clock::now();
    if (ours_bytes == 0 || ours_bytes != turbo_bytes) {
      state.SkipWithError("the two decoders disagree on the page's size");
      return;
    }
    ours_s += seconds(t1 - t0);
    turbo_s += seconds(t2 - t1);
  }
  const double megapixels = pixels / 1e6 * double(state.iterations());
  state.counters["ours_MPps"] = megapixels / ours_s;
  state.counters["turbo_MPps"] = megapixels / turbo_s;
  state.counters["ratio"] = turbo_s / ours_s;
}
