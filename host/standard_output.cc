/*
 * Moves the real output to a duplicated descriptor behind `own`; if duplicating fails, `own` stays
 * stdout and nothing is redirected.
 */
#include "standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::FILE* own = stdout;

}  // namespace

void TakeStandardOutput() {
  // Text already buffered must leave before descriptor 1 changes its target.
  std::fflush(stdout);
  const int kept = dup(STDOUT_FILENO);
  if (kept < 0) return;
  std::FILE* out = fdopen(kept, "wb");
  if (out == nullptr) {
    close(kept);
    return;
  }
  own = out;
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::FILE* Out() { return own; }

bool FinishOutput(std::string& error) {
  if (std::fflush(own) == 0 && !std::ferror(own)) return true;
  error = std::string("cannot write standard output: ") + std::strerror(errno);
  return false;
}
