// The debugger output sink. SCANLINK_DEBUG_OUTPUT=stderr writes to standard
// error, any other value appends to that file (created 0600), unset discards.
// A file that cannot be opened is said once on standard error. Tests capture
// it through a hook instead.
#pragma once
#include <functional>
#include <string_view>

void OutputDebugStringA(const char* text);

namespace platform {
using DebugOutputHook = std::function<void(std::string_view)>;
// Installs a hook that receives every string (replacing the sink); an empty
// hook restores the environment's sink. Returns the previous hook.
DebugOutputHook SetDebugOutputHook(DebugOutputHook hook);
// Closes the sink; the next string reads SCANLINK_DEBUG_OUTPUT again.
void ReopenDebugOutput();
}  // namespace platform
