#include "log/log_file.h"

#include "base/locking.h"

#include "platform/folders.h"
#include "platform/semaphore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace {

// The size is looked at when the counter was above this before a commit.
constexpr int32_t kCommitsBetweenSizeChecks = 100;

// "Exists" as the roll-over sees it: the file can be opened for reading.
bool FileExists(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string RolledName(const std::string& path, uint32_t index) { return path + "." + std::to_string(index); }

bool Append(const std::string& path, const std::string& text) {
  platform::FilePtr file = platform::OpenUserFile(path, platform::FileMode::kAppend);
  if (!file) return false;
  std::fwrite(text.data(), 1, text.size(), file.get());
  return std::fflush(file.get()) == 0;
}

// Writes the entry and the reason into the old file, then rolls it.
void RollOver(const std::string& path, const LogValues& values, uint64_t limit, uint64_t size,
              const std::string& text) {
  std::string last = text;
  uint32_t roll_count = values.LogRollCount;
  if (limit > uint64_t{kMaxLogSizeKB} * 1024) {
    last += "LogSize corrupted " + std::to_string(limit) + "\n";
    limit = uint64_t{kMaxLogSizeKB} * 1024;
  }
  if (roll_count > kMaxLogRollCount) {
    last += "LogRollCount corrupted " + std::to_string(roll_count) + "\n";
    roll_count = kMaxLogRollCount;
  }
  last += text;
  last += "Time To Roll!! RollSize= " + std::to_string(limit) + " , Current Log Size= " + std::to_string(size);
  Append(path, last);
  RollLogs(path, roll_count);
}

}  // namespace

uint64_t GetLogFileSize(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  const uint64_t size = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  close(fd);
  return size;
}

void RollLogs(const std::string& path, uint32_t count) {
  for (uint32_t i = count; i >= 1; --i) {
    const std::string name = RolledName(path, i);
    if (i == count) {
      if (FileExists(name)) unlink(name.c_str());
    } else if (FileExists(name)) {
      const std::string next = RolledName(path, i + 1);
      if (FileExists(next)) unlink(next.c_str());
      std::rename(name.c_str(), next.c_str());
    }
  }
  std::rename(path.c_str(), RolledName(path, 1).c_str());
}

void CommitToLogFile(const std::string& path, const LogValues& values, std::atomic<int32_t>& counter,
                     std::string& text, FunctionRef<void(std::string&)> under_guard) {
  CLockableResource guard(path.c_str());
  // Without the guard the entry is still appended whole, but the file is
  // never renamed under another writer.
  const bool guarded = guard.Lock(INFINITE);
  under_guard(text);
  if (counter.fetch_add(1) > kCommitsBetweenSizeChecks) {
    counter.store(0);
    const uint64_t limit = uint64_t{values.LogSizeKB} * 1024;
    const uint64_t size = GetLogFileSize(path);
    if (guarded && limit != 0 && size > limit) {
      RollOver(path, values, limit, size, text);
      guard.Unlock();
      return;
    }
  }
  Append(path, text);
  if (guarded) guard.Unlock();
}
