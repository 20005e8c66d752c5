// The debugger output sink. SCANLINK_DEBUG_OUTPUT=stderr writes to standard
// error, any other value appends to that file, unset discards. Tests capture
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
}  // namespace platform
