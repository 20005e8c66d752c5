// A second process for the scanner-lock tests: takes the lock of the device
// named on the command line, says "locked", then follows commands from
// standard input ("unlock" gives it back; end of input exits).
#include "scanner_lock.h"

#include "platform/semaphore.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DEVICE PROCESS|THREAD\n", argv[0]);
    return 2;
  }
  CScannerLock lock(argv[1]);
  int32_t type = std::strcmp(argv[2], "THREAD") == 0 ? CScannerLock::THREAD : CScannerLock::PROCESS;
  if (!lock.Lock(type, INFINITE)) {
    std::puts("failed");
    return 1;
  }
  std::puts("locked");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (std::strncmp(line, "unlock", 6) == 0) {
      std::puts(lock.Unlock() ? "unlocked" : "failed");
      std::fflush(stdout);
    }
  }
  return 0;
}
