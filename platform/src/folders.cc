/*
 * Picks the per-user folders for runtime, temporary and application data, and opens files for the
 * user. Each folder path is built from an environment variable or a fallback, then goes through
 * EnsurePrivateFolder, which creates it if needed and accepts it only if the effective user owns
 * it and no one else has access. Failures come back as an empty result.
 */
#include "platform/folders.h"

#include "private_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

DWORD GetCurrentProcessId() { return DWORD(getpid()); }
DWORD GetCurrentThreadId() { return DWORD(gettid()); }

namespace platform::detail {
namespace {

// Stops at one character so the root survives: "/a//" becomes "/a", and "//" becomes "/".
std::string trim_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string user_suffix() { return std::to_string(geteuid()); }

// A folder we made a moment ago gets exactly 0700, whatever the umask took.
bool check_ours(const std::string& path, bool created) {
  // The checks and the chmod go through this descriptor, so they all act on the same directory
  // even if the path is replaced meanwhile. A symlink as the last component fails to open.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && st.st_uid != geteuid()) {
    errno = EPERM;
    ok = false;
  }
  // A umask of 0277 would leave a new folder at 0500, which is put right here. An existing folder
  // is never changed: 0750 has group bits set and is refused with EPERM.
  if (ok && created && (st.st_mode & 07777) != 0700) ok = fchmod(fd, 0700) == 0;
  else if (ok && (st.st_mode & 077) != 0) {
    errno = EPERM;
    ok = false;
  }
  // close may overwrite errno, which callers read for the reason.
  const int saved = errno;
  close(fd);
  errno = saved;
  return ok;
}

}  // namespace

bool EnsurePrivateFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return false;
  }
  bool created = mkdir(path.c_str(), 0700) == 0;
  if (!created && errno == ENOENT) {
    // Makes the missing parents from the top, starting past the root slash: for "/a/b/c" first
    // "/a", then "/a/b". One that exists already is fine.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      if (mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) return false;
    created = mkdir(path.c_str(), 0700) == 0;
  }
  // EEXIST may also mean a plain file or a symlink; check_ours turns those down.
  if (!created && errno != EEXIST) return false;
  return check_ours(path, created);
}

std::optional<std::string> AbsoluteEnvPath(const char* variable) {
  const char* value = std::getenv(variable);
  // An empty or relative value counts as unset, so callers take their fallback.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return trim_trailing_slashes(value);
}

std::optional<std::string> RuntimeFolder() {
  auto base = AbsoluteEnvPath("XDG_RUNTIME_DIR");
  const std::string path = base ? *base + "/scanlink" : "/tmp/scanlink-" + user_suffix();
  if (!EnsurePrivateFolder(path)) return std::nullopt;
  return path;
}

}  // namespace platform::detail

namespace platform {
namespace {

std::optional<std::string> home_folder() {
  if (auto home = detail::AbsoluteEnvPath("HOME")) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return std::nullopt;
  return std::string(found->pw_dir);
}

struct ModeRow {
  int flags;
  const char* stdio_mode;
};
// Indexed by FileMode in OpenUserFile, so the rows must keep the order of its values.
constexpr ModeRow kModes[] = {
    {O_WRONLY | O_APPEND | O_CREAT, "a"},  // kAppend
    {O_RDWR | O_CREAT | O_TRUNC, "w+"},    // kTruncate
    {O_RDWR | O_CREAT | O_EXCL, "w+"},     // kCreateNew
};

}  // namespace

std::optional<std::string> TempFolder() {
  const std::string base = detail::AbsoluteEnvPath("TMPDIR").value_or("/tmp");
  // A base of "/" is dropped to avoid a path starting with two slashes.
  const std::string path = (base == "/" ? "" : base) + "/scanlink-" + detail::user_suffix();
  if (!detail::EnsurePrivateFolder(path)) return std::nullopt;
  return path + "/";
}

std::optional<std::string> CommonAppDataFolder() {
  std::optional<std::string> path;
  if (auto data = detail::AbsoluteEnvPath("XDG_DATA_HOME")) path = *data + "/scanlink";
  else if (auto home = home_folder()) path = *home + "/.local/share/scanlink";
  if (!path) {
    // Finding no home need not set errno, so it is set here.
    errno = ENOENT;
    return std::nullopt;
  }
  if (!detail::EnsurePrivateFolder(*path)) return std::nullopt;
  return path;
}

FilePtr OpenUserFile(const std::string& path, FileMode mode) {
  const ModeRow& row = kModes[size_t(mode)];
  // Non-blocking so that a FIFO planted under the name cannot stall the open.
  const int fd = open(path.c_str(), row.flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return nullptr;
  }
  // Non-blocking mode was wanted for the open alone.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // fdopen does not truncate, even for "w+"; the open flags have already decided that. On success
  // the stream owns the descriptor, on failure it is still ours to close.
  std::FILE* file = fdopen(fd, row.stdio_mode);
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return FilePtr(file);
}

}  // namespace platform
