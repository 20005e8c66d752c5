// Per-user folders that only their owner can enter.
#pragma once
#include <optional>
#include <string>

namespace platform::detail {

// Makes `path` (and any missing parent) with mode 0700, then checks that it
// is a directory, not a symbolic link, owned by the effective user, with no
// access for group or others. False with errno (EPERM for a folder that is
// not ours) otherwise.
bool EnsurePrivateFolder(const std::string& path);

// "$XDG_RUNTIME_DIR/scanlink", else "/tmp/scanlink-<uid>", made private.
std::optional<std::string> RuntimeFolder();

// An absolute value of the environment variable, else nullopt.
std::optional<std::string> AbsoluteEnvPath(const char* variable);

}  // namespace platform::detail
