// Names cross the host interface as UTF-16.
#pragma once
#include <string>

// Widens UTF-8 (already checked) to UTF-16.
std::u16string Widen(const std::string& text);
