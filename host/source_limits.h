// What one source of a scanner offers, read from the capability records the
// component reports: the checks made before a scan is asked for, and the
// lines of -A.
#pragma once
#include "options.h"

#include "scanlink/records.h"

#include <cstdint>
#include <string>

struct SourceLimits {
  const char* name = "";  // "flatbed", "feeder", "film adapter"
  bool present = false;
  // scanhost asks for one resolution across and down: up to the lower maximum.
  uint32_t min_dpi = 0, max_dpi = 0;
  uint32_t min_width = 0, max_width = 0;  // in 1/300 inch, as the records give them
  uint32_t min_height = 0, max_height = 0;
  uint32_t modes = 0;  // COLOR, GREYSCALE, BW
  bool duplex = false;
  uint32_t duplex_width = 0, duplex_height = 0;
};

SourceLimits FlatbedLimits(const SCANNER_CAPABILITIES& caps);
SourceLimits FeederLimits(const ADF2_CAPABILITIES& caps);
SourceLimits FilmLimits(const XPA_CAPABILITIES& caps);
// A duplex scan is bounded by the feeder's duplex area.
SourceLimits DuplexLimits(const SourceLimits& feeder);

// The scan area the options ask for, in 1/300 inch: a missing width or
// height is the rest of the source's.
struct Area {
  uint32_t left = 0, top = 0, width = 0, height = 0;
};
Area AreaOf(const Options& o, const SourceLimits& limits);

// The first thing `o` asks of the source that it does not offer, as a
// sentence; empty when all of it is offered.
std::string Unoffered(const Options& o, const SourceLimits& limits);

// The source's line of -A.
std::string Describe(const SourceLimits& limits);
