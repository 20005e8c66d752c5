/*
 * Brings the different capability records into one SourceLimits form and measures scan options
 * against it. The flatbed, feeder and film functions share LimitsOf, and DuplexLimits swaps in the
 * duplex area. AreaOf and Unoffered convert with the same MmTo300, so the area that was checked is
 * the area sent to the scanner. Comparisons are made in 1/300 inch; options and sentences use
 * millimetres.
 */
#include "source_limits.h"

#include "scanlink/values.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

struct ModeName {
  Mode mode;
  uint32_t bit;
  const char* name;
};
// The order here is the order in which ModeList names the modes.
constexpr ModeName kModes[] = {{Mode::kColor, COLOR, "Color"}, {Mode::kGray, GREYSCALE, "Gray"}, {Mode::kLineart, BW, "Lineart"}};

// Truncated, as the component converts: A4's 297 mm stays within a 3507-unit platen.
uint32_t MmTo300(double mm) { return static_cast<uint32_t>(mm * 300.0 / 25.4); }

// Back to millimetres with one decimal: 3507 units print as 296.9.
std::string Mm(uint32_t units) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", units * 25.4 / 300);
  return text;
}

// %g adds no trailing zeros, so 210 is repeated to the user as 210 and 215.9 as 215.9.
std::string Given(double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", mm);
  return text;
}

std::string ModeList(uint32_t modes, const char* between) {
  std::string out;
  for (const ModeName& m : kModes)
    if ((modes & m.bit) != 0) out += (out.empty() ? "" : between) + std::string(m.name);
  return out.empty() ? "none" : out;
}

// The three records name their limits alike.
template <class Caps>
SourceLimits LimitsOf(const char* name, bool present, const Caps& caps) {
  SourceLimits l;
  l.name = name;
  l.present = present;
  l.min_dpi = caps.wMinimumResolution;
  l.max_dpi = std::min(caps.wMaximumXResolution, caps.wMaximumYResolution);
  l.min_width = caps.dwMinimumWidth;
  l.max_width = caps.dwMaximumWidth;
  l.min_height = caps.dwMinimumHeight;
  l.max_height = caps.dwMaximumHeight;
  l.modes = caps.dwScanModesSupported;
  return l;
}

// One axis of the area: from `start` for `length` (the rest when unset)
// within [minimum, maximum]; the sentence when it does not fit.
struct Axis {
  const char* along;  // "across", "down"
  const char* size;   // "wide", "long"
};

std::string UnofferedSpan(const Axis& axis, double start_mm, std::optional<double> length_mm, uint32_t minimum,
                          uint32_t maximum, const char* source) {
  const uint32_t start = MmTo300(start_mm);
  // An unset length is what remains after `start`. The comparison keeps the unsigned subtraction
  // from wrapping when the start lies past the end.
  const uint32_t length = length_mm ? MmTo300(*length_mm) : (maximum > start ? maximum - start : 0);
  const std::string offered = " is not offered by the " + std::string(source) + " (";
  // Summed in 64 bits so that a huge length cannot wrap and seem to fit. With a maximum of 3507,
  // 10 mm is 118 units and 290 mm is 3425; 3543 is too much. A start at the very edge is refused
  // even with length 0.
  if (start >= maximum || uint64_t{start} + length > maximum) {
    const std::string span = length_mm ? Given(start_mm) + " to " + Given(start_mm + *length_mm) : "from " + Given(start_mm);
    return "scan area " + span + " mm " + axis.along + offered + "0 to " + Mm(maximum) + " mm)";
  }
  // At least one unit, so that a length which truncates to nothing, such as 0.05 mm, is refused
  // even where the record's minimum is 0.
  const uint32_t least = std::max<uint32_t>(minimum, 1);
  if (length < least)
    return "scan area " + Given(length_mm.value_or(0)) + " mm " + axis.size + offered + Mm(least) + " to " +
           Mm(maximum) + " mm " + axis.size + ")";
  return {};
}

}  // namespace

SourceLimits FlatbedLimits(const SCANNER_CAPABILITIES& caps) { return LimitsOf("flatbed", true, caps); }

SourceLimits FeederLimits(const ADF2_CAPABILITIES& caps) {
  SourceLimits l = LimitsOf("feeder", caps.byHasADF != 0, caps);
  l.duplex = (caps.dwADFOptionsSupported & T_ADF_DUPLEX) != 0;
  l.duplex_width = caps.dwDuplexMaximumWidth;
  l.duplex_height = caps.dwDuplexMaximumHeight;
  return l;
}

SourceLimits FilmLimits(const XPA_CAPABILITIES& caps) { return LimitsOf("film adapter", caps.byHasXPA != 0, caps); }

SourceLimits DuplexLimits(const SourceLimits& feeder) {
  SourceLimits l = feeder;
  l.max_width = feeder.duplex_width;
  l.max_height = feeder.duplex_height;
  return l;
}

Area AreaOf(const Options& o, const SourceLimits& limits) {
  Area a;
  a.left = MmTo300(o.left_mm);
  a.top = MmTo300(o.top_mm);
  // The same rule for the rest as in UnofferedSpan, and the two must stay alike. With a maximum of
  // 2550 and a left edge of 118, an unset width becomes 2432.
  a.width = o.width_mm ? MmTo300(*o.width_mm) : (limits.max_width > a.left ? limits.max_width - a.left : 0);
  a.height = o.height_mm ? MmTo300(*o.height_mm) : (limits.max_height > a.top ? limits.max_height - a.top : 0);
  return a;
}

std::string Unoffered(const Options& o, const SourceLimits& l) {
  // Both ends of the range are allowed. Checks run in the order resolution, mode, across, down,
  // and only the first misfit is returned.
  if (o.resolution < l.min_dpi || o.resolution > l.max_dpi)
    return "resolution " + std::to_string(o.resolution) + " dpi is not offered by the " + l.name + " (" +
           std::to_string(l.min_dpi) + " to " + std::to_string(l.max_dpi) + " dpi)";
  for (const ModeName& m : kModes)
    if (m.mode == o.mode && (l.modes & m.bit) == 0)
      return std::string("mode ") + m.name + " is not offered by the " + l.name + " (" + ModeList(l.modes, ", ") + ")";
  std::string across = UnofferedSpan({"across", "wide"}, o.left_mm, o.width_mm, l.min_width, l.max_width, l.name);
  if (!across.empty()) return across;
  return UnofferedSpan({"down", "long"}, o.top_mm, o.height_mm, l.min_height, l.max_height, l.name);
}

std::string Describe(const SourceLimits& l) {
  std::string line = std::string(l.name) + ": ";
  // An absent source stops here, before its limits are printed as if they meant something.
  if (!l.present) return line + "none";
  line += std::to_string(l.min_dpi) + " to " + std::to_string(l.max_dpi) + " dpi; " + Mm(l.max_width) + " x " +
          Mm(l.max_height) + " mm at most, " + Mm(l.min_width) + " x " + Mm(l.min_height) + " mm at least; " +
          ModeList(l.modes, " ");
  if (l.duplex) line += "; both sides, " + Mm(l.duplex_width) + " x " + Mm(l.duplex_height) + " mm at most";
  return line;
}
