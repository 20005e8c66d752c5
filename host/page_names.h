// The names pages are written under: the format the extension of a name
// asks for, and each page's name from a --batch pattern.
#pragma once
#include "options.h"

#include <cstdint>
#include <optional>
#include <string>

// The format of `name`'s extension (.pnm .ppm .pgm .pbm .png), nullopt for a
// name without one; false with a sentence for any other extension, and for
// .ppm, .pgm or .pbm when `mode` scans another kind of page.
bool FormatOfName(const std::string& name, Mode mode, std::optional<Format>& format, std::string& error);

// Checks a --batch pattern: '%%' is a '%', and at most one "%d" (with an
// optional width, "%03d") stands for the page number; `numbered` tells
// whether it is there. False with a sentence for any other '%'.
bool CheckBatchPattern(const std::string& pattern, bool& numbered, std::string& error);
// The pattern with the page number in (a checked pattern only).
std::string PageName(const std::string& pattern, uint32_t page);
