// Strings the host passes as wide (UTF-16) text, turned into the 8-bit text
// the component works with (UTF-8 here, where Windows used the ANSI code page).
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The longest host string looked at, in UTF-16 units without the NUL.
constexpr size_t kMaxHostStringUnits = 32767;

// Null gives "". A string with no NUL within kMaxHostStringUnits gives nullopt,
// so an unterminated buffer is never read past that bound. A lone surrogate
// becomes '?', as a character the code page lacks does.
std::optional<std::string> NarrowHostString(const char16_t* text);

// Whether `text` begins with `prefix`, a character at a time, letters without
// regard to case: those of ASCII and of the Western code page the names once
// came in (Latin-1's, and Š, Œ, Ž, Ÿ). A byte that is not part of a UTF-8
// character compares as itself.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
