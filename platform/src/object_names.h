// How named objects (semaphores, the shared section) become file names that
// every process agrees on, however it was built.
#pragma once
#include <string>
#include <string_view>

namespace platform::detail {

// Percent-escapes every byte outside A-Z a-z 0-9 . _ - ("Global\x" becomes
// "Global%5Cx"). An escaped form longer than 200 bytes keeps its first part
// and ends in '~' and 16 hex digits of a hash of the whole name, so long log
// paths still fit a file name; '~' never appears in a short escaped name.
std::string EscapeObjectName(std::string_view name);

}  // namespace platform::detail
