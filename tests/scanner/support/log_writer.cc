// A second process for the log-file tests: logs COUNT entries through the
// settings in the registry it inherits, each naming its process, then exits.
//
//   scanner_log_writer SECTION COUNT
#include "log.h"

#include "scanlink/interfaces.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SECTION COUNT\n", argv[0]);
    return 2;
  }
  UseLogSectionForTesting(argv[1]);
  const int count = std::atoi(argv[2]);
  std::shared_ptr<CLogSettings> settings = GetLogSettings(CLSID_scanner);
  const std::string padding(300, 'x');
  {
    CLog log;
    for (int i = 0; i < count; ++i)
      LogPrintf(&log, 0x80000000u, "writer %d entry %d %s", static_cast<int>(getpid()), i, padding.c_str());
  }
  settings.reset();
  ReleaseLogSettings();
  return 0;
}
