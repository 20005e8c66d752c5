// Times our pipeline and libjpeg-turbo on the same page in the same run, and
// reports megapixels per second for both and the ratio ours / turbo. Both
// sides write into buffers made once and touched before the first run, so the
// figures time decoding, not the page faults of a fresh 26 MB page.
//
// Each side is timed in the thread's processor time, so that time the thread
// spends waiting for a CPU on a shared machine counts for neither; the two
// alternate within every iteration, taking turns at going first, so that
// neither always finds the caches as the other left them. The process pins
// itself to the CPU it starts on unless it was pinned already (taskset -c N
// picks the CPU). Repeat the run and take the median ratio; absolute rates
// mean little.
#pragma once
#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstddef>
#include <ctime>
#include <vector>

#include "support/jpeg_support.h"

// Output buffers of one page for both sides, kept between iterations.
struct WarmBuffers {
  explicit WarmBuffers(size_t bytes) : ours(bytes, 1), turbo(bytes, 1) {}
  std::vector<uint8_t> ours, turbo;
};

// Keeps the thread on one CPU: a move between CPUs costs both sides their
// caches at random.
inline void PinToThisCpu() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) == 1) return;
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// `ours` and `turbo` decode the page into their buffer and answer the bytes
// written (0 on a failure); `pixels` is the page's size.
template <class Ours, class Turbo>
void TimeAgainstTurbo(benchmark::State& state, double pixels, Ours ours, Turbo turbo) {
  PinToThisCpu();
  double ours_s = 0, turbo_s = 0;
  bool ours_first = true;
  // One side's run: its bytes, with its processor time added to `total`.
  const auto timed = [](auto& run, double& total) {
    const double t0 = ThreadSeconds();
    const size_t bytes = run();
    total += ThreadSeconds() - t0;
    return bytes;
  };
  for (auto _ : state) {
    size_t ours_bytes = 0, turbo_bytes = 0;
    if (ours_first) {
      ours_bytes = timed(ours, ours_s);
      turbo_bytes = timed(turbo, turbo_s);
    } else {
      turbo_bytes = timed(turbo, turbo_s);
      ours_bytes = timed(ours, ours_s);
    }
    ours_first = !ours_first;
    if (ours_bytes == 0 || ours_bytes != turbo_bytes) {
      state.SkipWithError("the two decoders disagree on the page's size");
      return;
    }
  }
  const double megapixels = pixels / 1e6 * double(state.iterations());
  state.counters["ours_MPps"] = megapixels / ours_s;
  state.counters["turbo_MPps"] = megapixels / turbo_s;
  state.counters["ratio"] = turbo_s / ours_s;
}
