// Waits, bounded, for something another thread or process does on its own
// time: a peer recording a one-way request, closing its ends, a file
// appearing. A loaded machine may take far longer than an idle one, so tests
// wait for the event itself instead of sleeping a fixed time and looking once.
#pragma once
#include <chrono>
#include <thread>

namespace test_support {

// Far above any normal wait, yet short enough that a hang fails the test well
// inside its CTest time-out.
inline constexpr std::chrono::milliseconds kEventBound{5000};
inline constexpr int kEventBoundMs = int(kEventBound.count());

// Polls `done()` until it answers true (then true) or `bound` has passed
// (then false, after one last look).
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds bound = kEventBound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test_support
