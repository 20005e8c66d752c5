/*
 * Reserves a page's log file by creating it empty, then reopens that path for each append, so no
 * handle stays open between calls.
 */
#include "page/image_log.h"

#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

std::optional<std::string> MakeImageLogName() {
  const std::optional<std::string> common = platform::CommonAppDataFolder();
  if (!common) return std::nullopt;
  const std::string folder = *common + "/QZ";
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder is refused too.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  // Unique as the system's temporary names are: a number, tried until a
  // name is free.
  static std::atomic<uint32_t> counter{static_cast<uint32_t>(getpid()) << 8};
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[32];
    // The mask keeps four hex digits: process 0x1234 starts at 0x123400, giving "/Img3400.tmp".
    std::snprintf(name, sizeof name, "/Img%X.tmp", (counter++) & 0xFFFFu);
    const std::string path = folder + name;
    if (platform::OpenUserFile(path, platform::FileMode::kCreateNew)) return path;
    // Only a taken name is worth another try; other errors end the search.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

void AppendImageLog(const std::string& path, const uint8_t* data, uint32_t count) {
  platform::FilePtr file = platform::OpenUserFile(path, platform::FileMode::kAppend);
  if (file && count > 0) std::fwrite(data, 1, count, file.get());
}
