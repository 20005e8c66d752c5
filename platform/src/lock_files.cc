#include "lock_files.h"

#include "errno_util.h"
#include "object_names.h"
#include "private_folder.h"
#include "platform/setting_report.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform::detail {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr const char* kLockFolderVariable = "SCANLINK_LOCK_DIR";
constexpr const char* kRunLockFolder = "/run/lock/scanlink";
constexpr const char* kTmpLockFolder = "/tmp/scanlink-locks";
constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kSharedFileMode = 0666;
constexpr mode_t kPrivateFileMode = 0600;
constexpr int kOpenAttempts = 8;

// Opens the machine-wide folder, making it sticky and world-writable like
// /tmp when we create it. One that others can write must be sticky, or any
// user could delete a lock file while it is held. -1 with errno on failure.
int open_shared_folder(const std::string& path) {
  const bool created = mkdir(path.c_str(), kSharedFolderMode) == 0;
  if (!created && errno != EEXIST) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) return CloseKeepingErrno(fd);
  if (created) {
    if (fchmod(fd, kSharedFolderMode) != 0) return CloseKeepingErrno(fd);
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
    errno = EPERM;
    return CloseKeepingErrno(fd);
  }
  return fd;
}

// Every user must pick the same folder: an existing /run/lock/scanlink wins,
// and /tmp is used only where that folder cannot be made at all.
int open_machine_lock_folder() {
  if (auto chosen = AbsoluteEnvPath(kLockFolderVariable)) return open_shared_folder(*chosen);
  if (const char* named = std::getenv(kLockFolderVariable); named != nullptr && *named != '\0')
    platform::ReportUnusableSetting(kLockFolderVariable, named, "not an absolute path");
  const int fd = open_shared_folder(kRunLockFolder);
  if (fd >= 0) return fd;
  const int saved = errno;
  struct stat st {};
  if (lstat(kRunLockFolder, &st) == 0) {
    errno = saved;  // it exists but is unusable: falling back would split the users
    return -1;
  }
  return open_shared_folder(kTmpLockFolder);
}

int open_user_lock_folder() {
  const auto folder = RuntimeFolder();
  if (!folder) return -1;
  return open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opens first and creates only when missing: in a sticky folder the kernel
// may refuse O_CREAT on a file another user owns, even when it exists.
int open_in_folder(int folder, const std::string& file, mode_t mode) {
  const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = openat(folder, file.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      fd = openat(folder, file.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd < 0 && errno == EEXIST) continue;  // another process made it first
      if (fd >= 0 && fchmod(fd, mode) != 0) return CloseKeepingErrno(fd);
    }
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0) return CloseKeepingErrno(fd);
    if (!S_ISREG(st.st_mode)) {
      errno = EINVAL;
      return CloseKeepingErrno(fd);
    }
    return fd;
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

int OpenLockFile(std::string_view name) {
  const bool global = name.starts_with(kGlobalPrefix);
  const int folder = global ? open_machine_lock_folder() : open_user_lock_folder();
  if (folder < 0) return -1;
  const int fd = open_in_folder(folder, EscapeObjectName(name), global ? kSharedFileMode : kPrivateFileMode);
  const int saved = errno;
  close(folder);
  errno = saved;
  return fd;
}

bool LockByte(int fd, int byte, LockKind kind, bool wait) {
  static constexpr short kTypes[] = {F_WRLCK, F_RDLCK, F_UNLCK};
  struct flock lock {};
  lock.l_type = kTypes[int(kind)];
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace platform::detail
