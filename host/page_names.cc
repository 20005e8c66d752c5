/*
 * Maps file names to formats through one extension table, and expands page numbers in batch
 * patterns. CheckBatchPattern and PageName both read '%' sequences through ConversionAt, so what
 * the check accepts is what the expansion understands. Run the check first: PageName reports no
 * errors and copies a '%' it can't read as it stands.
 */
#include "page_names.h"

#include <strings.h>

#include <cctype>

namespace {

struct Extension {
  const char* text;
  Format format;
  std::optional<Mode> mode;  // the one kind of page the name holds, if it says
  const char* kind;
};
constexpr Extension kExtensions[] = {
    {"pnm", Format::kPnm, std::nullopt, nullptr},   {"ppm", Format::kPnm, Mode::kColor, "colour"},
    {"pgm", Format::kPnm, Mode::kGray, "grey"},     {"pbm", Format::kPnm, Mode::kLineart, "black-and-white"},
    {"png", Format::kPng, std::nullopt, nullptr},
};

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kColor: return "Color";
    case Mode::kGray: return "Gray";
    case Mode::kLineart: return "Lineart";
  }
  return "";
}

// One '%' sequence at `at`: its length, and whether it is the page number.
struct Conversion {
  // Counts the '%' itself; 0 means no valid sequence starts here.
  size_t length = 0;
  bool number = false;
};

// "%03d" gives length 4 and number true, "%%" gives 2 and false; "%1000d", "%x" and a lone '%' at
// the end give length 0.
Conversion ConversionAt(const std::string& pattern, size_t at) {
  if (at + 1 < pattern.size() && pattern[at + 1] == '%') return {2, false};
  size_t end = at + 1;
  while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
  // Widths past three digits would only make huge names.
  if (end < pattern.size() && pattern[end] == 'd' && end - at - 1 <= 3) return {end - at + 1, true};
  return {};
}

}  // namespace

bool FormatOfName(const std::string& name, Mode mode, std::optional<Format>& format, std::string& error) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const size_t dot = base.rfind('.');
  format.reset();
  // A leading dot alone is no extension, so ".png" passes with format unset, while "scan." has an
  // empty one and is refused below.
  if (dot == std::string::npos || dot == 0) return true;
  const std::string extension = base.substr(dot + 1);
  for (const Extension& e : kExtensions) {
    // Case is ignored: "PAGE.PNG" matches png.
    if (strcasecmp(e.text, extension.c_str()) != 0) continue;
    // A .pbm that held a colour page would be read by nothing.
    if (e.mode && *e.mode != mode) {
      error = "cannot write " + name + ": ." + extension + " holds " + e.kind + " pages; --mode " +
              ModeName(*e.mode) + " scans them (.pnm and .png take any)";
      return false;
    }
    format = e.format;
    return true;
  }
  error = "cannot write " + name + ": ." + extension + " is not a format scanhost writes (.pnm .ppm .pgm .pbm .png)";
  return false;
}

bool CheckBatchPattern(const std::string& pattern, bool& numbered, std::string& error) {
  numbered = false;
  for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at)) {
    const Conversion c = ConversionAt(pattern, at);
    if (c.length == 0 || (c.number && numbered)) {
      error = "--batch=" + pattern + " may hold one %d for the page number (%% for a %) and no other %";
      return false;
    }
    numbered = numbered || c.number;
    // Steps over the whole sequence, so the second '%' of "%%d" isn't taken for the start of a
    // page number.
    at += c.length;
  }
  return true;
}

std::string PageName(const std::string& pattern, uint32_t page) {
  std::string out;
  for (size_t at = 0; at < pattern.size();) {
    const Conversion c = pattern[at] == '%' ? ConversionAt(pattern, at) : Conversion{};
    if (c.length == 0) {
      out += pattern[at++];
      continue;
    }
    if (c.number) {
      const std::string digits = std::to_string(page);
      // For "%03d" the digits "03" give width 3, so page 7 becomes "007"; ConversionAt's
      // three-digit limit keeps stoul in range.
      const size_t width = c.length > 2 ? std::stoul(pattern.substr(at + 1, c.length - 2)) : 0;
      // "%03d" pads with zeros, "%3d" with spaces, as printf does.
      const char pad = c.length > 2 && pattern[at + 1] == '0' ? '0' : ' ';
      // The test keeps the unsigned subtraction from wrapping; page 1234 under "%03d" stays
      // "1234", uncut.
      if (digits.size() < width) out.append(width - digits.size(), pad);
      out += digits;
    } else {
      out += '%';
    }
    at += c.length;
  }
  return out;
}
