#include "registry_store.h"

#include "errno_util.h"

#include "platform/debug_output.h"
#include "platform/setting_report.h"
#include "platform/win_error.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::regstore {

namespace {

struct HiveName {
  const char* root_name;
  const char* file;
};
constexpr HiveName kHives[] = {
    {"HKEY_CLASSES_ROOT", "HKCR.reg"},
    {"HKEY_CURRENT_USER", "HKCU.reg"},
    {"HKEY_LOCAL_MACHINE", "HKLM.reg"},
};
const HiveName& Name(Root root) { return kHives[static_cast<int>(root)]; }

LONG ErrorFromErrno(int error) { return LONG(detail::Win32ErrorFromErrno(error)); }

// Which version of a file we hold: every save renames a new file into place.
struct Identity {
  dev_t dev;
  ino_t ino;
  off_t size;
  timespec mtime;
  timespec ctime;
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};
Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct Loaded {
  LONG error = ERROR_SUCCESS;
  std::optional<Identity> identity;  // none for a hive with no file yet
  reg::Hive hive;
};

// Reads and parses a hive file; at most one byte past the cap is read, which
// is enough for the parser to refuse it.
Loaded Load(Root root, const std::string& path) {
  Loaded loaded;
  Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      loaded.hive.root_name = Name(root).root_name;
    else
      loaded.error = ErrorFromErrno(errno);
    return loaded;
  }
  if (fstat(fd.get(), &st) != 0) {
    loaded.error = ErrorFromErrno(errno);
    return loaded;
  }
  if (!S_ISREG(st.st_mode)) {
    loaded.error = ERROR_BADDB;
    return loaded;
  }
  std::string text;
  text.resize(std::min<size_t>(size_t(st.st_size), reg::kMaxHiveBytes) + 1);
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      loaded.error = ErrorFromErrno(errno);
      return loaded;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  text.resize(got);
  loaded.identity = IdentityOf(st);
  loaded.hive = reg::ParseHive(text, Name(root).root_name);
  return loaded;
}

void Report(const std::string& path, const reg::Hive& hive) {
  for (const reg::Problem& p : hive.problems) {
    std::string line = "registry: " + platform::PrintableText(path);
    if (p.line != 0) line += ":" + std::to_string(p.line);
    line += ": " + p.why;
    if (!p.text.empty()) line += ": " + platform::PrintableText(p.text);
    line += "\n";
    OutputDebugStringA(line.c_str());
  }
}

// The parsed hives this process has seen, each with the file version it came
// from; a hive is parsed (and its problems reported) once per version.
class Cache {
 public:
  std::shared_ptr<const reg::Hive> Find(const std::string& path, const Identity& identity) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.identity == identity)) return nullptr;
    return it->second.hive;
  }
  // Reports the problems of a version not seen before.
  void Seen(const std::string& path, const Loaded& loaded) {
    if (!loaded.identity) return;
    if (Find(path, *loaded.identity) == nullptr) Report(path, loaded.hive);
  }
  void Store(const std::string& path, const Identity& identity, std::shared_ptr<const reg::Hive> hive) {
    std::lock_guard lock(mutex_);
    entries_[path] = Entry{identity, std::move(hive)};
  }

 private:
  struct Entry {
    Identity identity;
    std::shared_ptr<const reg::Hive> hive;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: unload may still read the registry
  return *cache;
}

// Creates the folder and any missing parents, each 0700.
LONG MakeFolder(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return ErrorFromErrno(errno);
    if (slash == std::string::npos) break;
  }
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return ErrorFromErrno(errno);
  return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

// A file or folder takes changes only when it has a write permission bit and
// we may write it. Root passes every access check, so the permission bits
// decide for root too: clearing them makes a hive read-only for everyone.
bool Writable(const std::string& path, const struct stat& st) {
  const int mode = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  return (st.st_mode & 0222) != 0 && faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// The hive's lock file, held with an open-file-description lock: it excludes
// other processes and other threads of this one alike, and the kernel drops
// it when a holder dies.
class HiveLock {
 public:
  LONG Take(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return ErrorFromErrno(errno);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd_, F_OFD_SETLKW, &lock) != 0)
      if (errno != EINTR) return ErrorFromErrno(errno);
    return ERROR_SUCCESS;
  }
  ~HiveLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::atomic<FolderSync> folder_sync{fsync};

// Writes the new hive beside the old one and renames it into place, so a
// reader or a crash sees the old file or the new one, never part of one.
// The temporary name is fixed: only the lock holder uses it, and a leftover
// from a writer that died is removed first.
LONG Save(const std::string& path, const std::string& text, mode_t mode) {
  const std::string temp = path + ".tmp";
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return ErrorFromErrno(errno);
  bool ok = WriteAll(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    unlink(temp.c_str());
    return error == 0 ? ERROR_GEN_FAILURE : ErrorFromErrno(error);
  }
  // The rename is durable only once the folder that holds the name is synced.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return ErrorFromErrno(errno);
  const bool synced = folder_sync.load()(dir) == 0;
  error = errno;
  close(dir);
  return synced ? ERROR_SUCCESS : ErrorFromErrno(error);
}

}  // namespace

std::string HivePath(Root root, const std::string& folder) { return folder + "/" + Name(root).file; }

std::string Folder() {
  if (const char* dir = std::getenv("SCANLINK_REGISTRY_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
    return std::string(config) + "/scanlink/registry";
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) home = pw.pw_dir;
  }
  return home.empty() ? std::string() : home + "/.config/scanlink/registry";
}

Snapshot Read(Root root, const std::string& folder) {
  if (folder.empty()) return {ERROR_PATH_NOT_FOUND, nullptr};
  const std::string path = HivePath(root, folder);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto hive = TheCache().Find(path, IdentityOf(st))) return {ERROR_SUCCESS, std::move(hive)};
  }
  Loaded loaded = Load(root, path);
  if (loaded.error != ERROR_SUCCESS) return {loaded.error, nullptr};
  TheCache().Seen(path, loaded);
  auto hive = std::make_shared<const reg::Hive>(std::move(loaded.hive));
  if (loaded.identity) TheCache().Store(path, *loaded.identity, hive);
  return {ERROR_SUCCESS, std::move(hive)};
}

FolderSync SetFolderSyncForTests(FolderSync sync) {
  return folder_sync.exchange(sync != nullptr ? sync : fsync);
}

LONG Modify(Root root, const std::string& folder, const Change& change) {
  if (folder.empty()) return ERROR_PATH_NOT_FOUND;
  const std::string path = HivePath(root, folder);
  if (LONG error = MakeFolder(folder)) return error;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return ErrorFromErrno(errno);
  if (!Writable(folder, st)) return ERROR_ACCESS_DENIED;

  HiveLock lock;
  if (LONG error = lock.Take(path + ".lock")) return error;
  // Changes start from the file as it is now, under the lock, so a change
  // made by another process since our last reading is never lost.
  mode_t mode = 0600;
  if (lstat(path.c_str(), &st) == 0) {
    if (!Writable(path, st)) return ERROR_ACCESS_DENIED;
    mode = st.st_mode & 0777;
  }
  Loaded loaded = Load(root, path);
  if (loaded.error != ERROR_SUCCESS) return loaded.error;
  TheCache().Seen(path, loaded);
  if (!loaded.hive.writable) return ERROR_BADDB;

  bool changed = false;
  if (LONG error = change(loaded.hive, changed); error != ERROR_SUCCESS || !changed) return error;
  if (reg::CountEntries(loaded.hive.root) > reg::kMaxEntries) return ERROR_NOT_ENOUGH_MEMORY;
  const std::string text = reg::WriteHive(loaded.hive);
  if (text.size() > reg::kMaxHiveBytes) return ERROR_NOT_ENOUGH_MEMORY;
  if (LONG error = Save(path, text, mode)) return error;

  loaded.hive.problems.clear();  // reported already
  if (lstat(path.c_str(), &st) == 0)
    TheCache().Store(path, IdentityOf(st), std::make_shared<const reg::Hive>(std::move(loaded.hive)));
  return ERROR_SUCCESS;
}

}  // namespace platform::regstore
