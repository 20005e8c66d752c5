#include "platform/debug_output.h"

#include "platform/setting_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// A descriptor the sink writes to, shared by the threads writing through it:
// a reopen while a thread writes closes it after that thread is done.
struct OutputFile {
  OutputFile(int fd, bool owned) : fd(fd), owned(owned) {}
  ~OutputFile() {
    if (owned) close(fd);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const int fd;
  const bool owned;
};

// The file SCANLINK_DEBUG_OUTPUT names, or none. Called without the sink's
// mutex: an open can block (a FIFO without a reader, a slow file system).
std::shared_ptr<const OutputFile> OpenFromEnvironment() {
  const char* where = std::getenv("SCANLINK_DEBUG_OUTPUT");
  if (where == nullptr || *where == '\0') return nullptr;
  if (std::strcmp(where, "stderr") == 0) return std::make_shared<const OutputFile>(STDERR_FILENO, false);
  // Kept from child processes, and readable by its user alone: the lines
  // may name devices and hosts.
  const int fd = open(where, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    platform::ReportUnusableSettingOnStandardError("SCANLINK_DEBUG_OUTPUT", where, std::strerror(errno));
    return nullptr;
  }
  return std::make_shared<const OutputFile>(fd, true);
}

// One write per string where the system allows, so that appends of several
// threads and processes do not interleave inside a line.
void WriteAll(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(fd, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

// The mutex guards the members alone; no I/O happens under it.
struct Sink {
  std::mutex mutex;
  platform::DebugOutputHook hook;
  std::shared_ptr<const OutputFile> file;
  bool opened = false;       // the environment has been read since the last reopen
  uint64_t generation = 0;   // moves at each reopen, so an open begun before one is not kept
};

Sink& sink() {
  static Sink* s = new Sink;  // never destroyed: unload still writes through it
  return *s;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  Sink& s = sink();
  std::shared_ptr<const OutputFile> file;
  bool to_open = false;
  uint64_t generation = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.hook) {
      s.hook(text);
      return;
    }
    to_open = !s.opened;
    file = s.file;
    generation = s.generation;
  }
  if (to_open) {
    // The environment is read at the first string. Threads that race here
    // each open; the first to finish is kept, the others' files close.
    std::shared_ptr<const OutputFile> mine = OpenFromEnvironment();
    std::lock_guard lock(s.mutex);
    if (!s.opened && s.generation == generation) {
      s.file = mine;
      s.opened = true;
    }
    file = s.opened ? s.file : mine;
  }
  if (file != nullptr) WriteAll(file->fd, text);
}

namespace platform {
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  DebugOutputHook previous = std::move(s.hook);
  s.hook = std::move(hook);
  return previous;
}

void ReopenDebugOutput() {
  std::shared_ptr<const OutputFile> closing;  // closed after the mutex is let go
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  closing = std::move(s.file);
  s.opened = false;
  ++s.generation;
}
}  // namespace platform
