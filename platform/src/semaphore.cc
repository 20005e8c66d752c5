#include "platform/semaphore.h"

#include "errno_util.h"
#include "lock_files.h"
#include "platform/win_error.h"

#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;
using platform::detail::LockByte;
using platform::detail::LockKind;
using platform::detail::Win32ErrorFromErrno;

// Byte 0 is the count: locked by the process that holds it. Byte 1 is held
// shared by every process that has the name open, so the first one to open
// it can tell that it created the semaphore.
constexpr int kCountByte = 0;
constexpr int kPresenceByte = 1;
// Tries at the presence byte while another process may be creating the name.
constexpr int kPresenceAttempts = 5;
constexpr auto kPresencePause = std::chrono::milliseconds(2);
// A timed wait polls the file lock; the pause doubles up to this.
constexpr auto kLongestPoll = std::chrono::milliseconds(32);

// One per name and process, shared by every handle the process has to it.
class Semaphore {
 public:
  explicit Semaphore(std::string name) : name_(std::move(name)) {}
  ~Semaphore() {
    if (fd_ >= 0) close(fd_);  // drops every lock this process still has on the file
  }
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  const std::string& name() const { return name_; }
  int handles = 0;  // guarded by the handle table's mutex

  // Opens the lock file; `created` tells whether no process had it open.
  // Never waits on the presence byte: the file is writable by every user, and
  // anyone may hold any byte of it for as long as they like. A process in the
  // middle of creating holds it exclusively only for a moment, so a few short
  // tries tell that apart; past them the name is taken to exist.
  bool Open(LONG initial_count, bool* created) {
    fd_ = platform::detail::OpenLockFile(name_);
    if (fd_ < 0) return false;
    if (!LockByte(fd_, kPresenceByte, LockKind::kExclusive, false)) {
      if (errno != EAGAIN && errno != EACCES) return false;
      *created = false;
      for (int attempt = 0; attempt < kPresenceAttempts; ++attempt) {
        if (LockByte(fd_, kPresenceByte, LockKind::kShared, false)) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
        std::this_thread::sleep_for(kPresencePause);
      }
      return true;
    }
    *created = true;
    if (initial_count == 0) {
      if (!LockByte(fd_, kCountByte, LockKind::kExclusive, false)) return false;
      taken_ = true;
    }
    return LockByte(fd_, kPresenceByte, LockKind::kShared, false);
  }

  // Threads of this process queue here first, so that only one of them at a
  // time takes or polls the file lock, which by itself does not tell the
  // threads of one process apart.
  DWORD Wait(DWORD milliseconds) {
    const bool forever = milliseconds == INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(mutex_);
    const auto free_here = [this] { return !taken_ && !acquiring_; };
    if (forever) changed_.wait(lock, free_here);
    else if (!changed_.wait_until(lock, deadline, free_here)) return WAIT_TIMEOUT;
    acquiring_ = true;
    lock.unlock();
    const DWORD result = forever ? lock_file_forever() : lock_file_until(deadline);
    const int error = errno;
    lock.lock();
    acquiring_ = false;
    if (result == WAIT_OBJECT_0) taken_ = true;
    changed_.notify_all();
    if (result == WAIT_FAILED) SetLastError(Win32ErrorFromErrno(error));
    return result;
  }

  BOOL Release(LONG count, LONG* previous) {
    if (count <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::lock_guard lock(mutex_);
    if (!taken_ || count > 1) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    if (!LockByte(fd_, kCountByte, LockKind::kUnlock, false)) {
      SetLastError(Win32ErrorFromErrno(errno));
      return FALSE;
    }
    taken_ = false;
    changed_.notify_all();
    if (previous != nullptr) *previous = 0;
    return TRUE;
  }

  // The last handle of the process is gone: a count it took goes back.
  void Abandon() {
    std::lock_guard lock(mutex_);
    if (!taken_) return;
    LockByte(fd_, kCountByte, LockKind::kUnlock, false);
    taken_ = false;
    changed_.notify_all();
  }

 private:
  DWORD lock_file_forever() {
    return LockByte(fd_, kCountByte, LockKind::kExclusive, true) ? WAIT_OBJECT_0 : WAIT_FAILED;
  }

  DWORD lock_file_until(Clock::time_point deadline) {
    Clock::duration pause = std::chrono::milliseconds(1);
    for (;;) {
      if (LockByte(fd_, kCountByte, LockKind::kExclusive, false)) return WAIT_OBJECT_0;
      if (errno != EAGAIN && errno != EACCES) return WAIT_FAILED;
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return WAIT_TIMEOUT;
      std::this_thread::sleep_for(std::min(pause, deadline - now));
      pause = std::min<Clock::duration>(pause * 2, kLongestPoll);
    }
  }

  const std::string name_;
  int fd_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool taken_ = false;      // this process holds the count, and the file lock with it
  bool acquiring_ = false;  // one of its threads is after the file lock
};

struct Handle {
  std::shared_ptr<Semaphore> semaphore;
};

// Handles are checked against this table before use, so a stale or foreign
// handle is an error and never a dereference.
struct HandleTable {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Semaphore>> by_name;
  std::unordered_set<const Handle*> handles;

  std::shared_ptr<Semaphore> Find(HANDLE handle) {
    std::lock_guard lock(mutex);
    const auto found = handles.find(static_cast<const Handle*>(handle));
    if (found == handles.end()) return nullptr;
    return (*found)->semaphore;
  }
};

HandleTable& table() {
  static HandleTable* instance = new HandleTable;  // never destroyed: unload may still close handles
  return *instance;
}

// The table's mutex guards lookups only: the lock file is opened, and given
// up, outside it, so a slow or hostile file never stalls another name.
HANDLE create_or_open(LONG initial_count, const char* name) {
  HandleTable& t = table();
  auto handle = std::make_unique<Handle>();
  {
    std::lock_guard lock(t.mutex);
    const auto found = t.by_name.find(name);
    if (found != t.by_name.end()) {
      handle->semaphore = found->second;
      t.handles.insert(handle.get());
      handle->semaphore->handles += 1;
      SetLastError(ERROR_ALREADY_EXISTS);
      return handle.release();
    }
  }
  auto opened = std::make_shared<Semaphore>(name);
  bool created = false;
  if (!opened->Open(initial_count, &created)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return nullptr;
  }
  std::shared_ptr<Semaphore> loser;  // closed after the table's mutex is let go
  {
    std::lock_guard lock(t.mutex);
    const auto [entry, inserted] = t.by_name.emplace(name, opened);
    if (!inserted) {
      // Another thread of this process opened the name meanwhile: use its object.
      loser = std::move(opened);
      created = false;
    }
    handle->semaphore = entry->second;
    try {
      t.handles.insert(handle.get());
    } catch (...) {
      if (inserted) t.by_name.erase(entry);
      throw;
    }
    handle->semaphore->handles += 1;
  }
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle.release();
}

}  // namespace

HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES*, LONG initial_count, LONG maximum_count, LPCSTR name) {
  if (name == nullptr || *name == '\0' || maximum_count != 1 || initial_count < 0 ||
      initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return create_or_open(initial_count, name);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const auto semaphore = table().Find(handle);
  if (semaphore == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return semaphore->Wait(milliseconds);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG release_count, LONG* previous_count) {
  const auto semaphore = table().Find(handle);
  if (semaphore == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return semaphore->Release(release_count, previous_count);
}

BOOL CloseHandle(HANDLE handle) {
  HandleTable& t = table();
  std::shared_ptr<Semaphore> semaphore;
  {
    std::lock_guard lock(t.mutex);
    const auto found = t.handles.find(static_cast<const Handle*>(handle));
    if (found == t.handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    std::unique_ptr<const Handle> owned(*found);
    t.handles.erase(found);
    semaphore = owned->semaphore;
    if (--semaphore->handles != 0) return TRUE;
    t.by_name.erase(semaphore->name());
  }
  semaphore->Abandon();
  // A thread still waiting keeps the object, and its file, until it returns.
  return TRUE;
}
