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

// Waits up to two seconds for the count to come down to at most `limit`: a
// peer in this process (the simulated scanner) closes its ends on its own
// threads, so the count may still fall but must never stay above.
inline bool DescriptorsSettleAtMost(int limit) {
  for (int i = 0; i < 200; ++i) {
    if (OpenDescriptors() <= limit) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return OpenDescriptors() <= limit;
}
