// Descriptors the process has open, to show that nothing leaks.
#pragma once
#include <dirent.h>

#include <chrono>
#include <thread>

inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Waits up to two seconds for `settled(OpenDescriptors())`: a peer in this
// process (the simulated scanner) closes its ends on its own threads, so the
// count may still be falling when a test looks.
template <class Settled>
bool DescriptorsSettle(Settled settled) {
  for (int i = 0; i < 200; ++i) {
    if (settled(OpenDescriptors())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return settled(OpenDescriptors());
}

// The count comes down to at most `limit`: it must never stay above.
inline bool DescriptorsSettleAtMost(int limit) {
  return DescriptorsSettle([limit](int count) { return count <= limit; });
}

// The count comes down to exactly `expected`: nothing leaked, and nothing
// the test still holds was closed behind its back.
inline bool DescriptorsSettleAt(int expected) {
  return DescriptorsSettle([expected](int count) { return count == expected; });
}
