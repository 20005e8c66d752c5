#include "platform/debug_output.h"

#include "platform/setting_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct Sink {
  std::mutex mutex;
  platform::DebugOutputHook hook;
  std::FILE* file = nullptr;
  bool opened = false;

  // The environment is read once, at the first string.
  void open_from_environment() {
    opened = true;
    const char* where = std::getenv("SCANLINK_DEBUG_OUTPUT");
    if (where == nullptr || *where == '\0') return;
    if (std::strcmp(where, "stderr") == 0) {
      file = stderr;
      return;
    }
    // Kept from child processes, and readable by its user alone: the lines
    // may name devices and hosts.
    const int fd = open(where, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) file = fdopen(fd, "a");
    if (file == nullptr) {
      const int error = errno;
      if (fd >= 0) close(fd);
      platform::ReportUnusableSettingOnStandardError("SCANLINK_DEBUG_OUTPUT", where, std::strerror(error));
    }
  }

  void close_file() {
    if (file != nullptr && file != stderr) std::fclose(file);
    file = nullptr;
    opened = false;
  }
};

Sink& sink() {
  static Sink* s = new Sink;  // never destroyed: unload still writes through it
  return *s;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.hook) {
    s.hook(text);
    return;
  }
  if (!s.opened) s.open_from_environment();
  if (s.file == nullptr) return;
  std::fputs(text, s.file);
  std::fflush(s.file);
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
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.close_file();
}
}  // namespace platform
