#include "platform/debug_output.h"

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
    file = std::fopen(where, "a");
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
}  // namespace platform
