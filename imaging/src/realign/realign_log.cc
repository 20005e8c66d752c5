/*
 * Dumps a realignment table as text: a heading with the largest offset and the local date and
 * time, then one line per column with its index and offset. When the folder or file is unavailable
 * it returns without reporting anything.
 */
#include "realign/realign_log.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/folders.h"

namespace imaging::realign {

void WriteRealignLog(uint32_t largest_offset, const uint16_t* offsets, uint32_t columns) {
  const auto folder = platform::CommonAppDataFolder();
  if (!folder) return;
  platform::FilePtr file = platform::OpenUserFile(*folder + "/qzrealign_log.txt", platform::FileMode::kTruncate);
  if (!file) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char date[16], time[16];
  // The remainders hold each field to two digits, so the year 2031 prints as 31 and the text
  // always fits.
  std::snprintf(date, sizeof date, "%02u/%02u/%02u", now.wMonth % 100u, now.wDay % 100u, now.wYear % 100u);
  std::snprintf(time, sizeof time, "%02u:%02u:%02u", now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u);
  std::fprintf(file.get(), "realign_getActualTraits(%d) called at %s ", static_cast<int>(largest_offset), date);
  std::fprintf(file.get(), "%s\n", time);
  for (uint32_t i = 0; offsets != nullptr && i < columns; ++i)
    std::fprintf(file.get(), "%d %d\n", static_cast<int>(i), static_cast<int>(offsets[i]));
}

}  // namespace imaging::realign
