// Descriptors the process has open, to show that nothing leaks.
#pragma once
#include "wait_until.h"

#include <dirent.h>

inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

// Waits, bounded, for `settled(OpenDescriptors())`: a peer in this process
// (the simulated scanner) closes its ends on its own threads, so the count
// may still be falling when a test looks.
template <class Settled>
bool DescriptorsSettle(Settled settled) {
  return test_support::WaitUntil([&] { return settled(OpenDescriptors()); });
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
