// The user's temporary and common-application-data folders, files in them,
// and the ids of the calling process and thread.
#pragma once
#include "platform/win_types.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

DWORD GetCurrentProcessId();
// The kernel's thread id: unique on the machine while the thread lives.
DWORD GetCurrentThreadId();

namespace platform {

// "$TMPDIR/scanlink-<uid>/" (TMPDIR defaults to /tmp), ending in '/' as the
// Windows temporary path ends in '\'. Created 0700 and checked to be a real
// directory of ours that no one else can enter; nullopt (errno) otherwise.
std::optional<std::string> TempFolder();

// "$XDG_DATA_HOME/scanlink", else "$HOME/.local/share/scanlink", without a
// trailing '/'. Missing parents are made 0700; the folder itself is created
// and checked as TempFolder's is.
std::optional<std::string> CommonAppDataFolder();

enum class FileMode {
  kAppend,     // write at the end, creating the file when missing
  kTruncate,   // read and write from an emptied file ("w+"), creating it when missing
  kCreateNew,  // as kTruncate, but fails with EEXIST when the file exists
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a regular file without following a symbolic link as its last part;
// a new file is created 0600. Null (errno) on failure, EINVAL when the path
// names something other than a regular file.
FilePtr OpenUserFile(const std::string& path, FileMode mode);

}  // namespace platform
