// The device's capability record read into one view, whichever generation
// of the scan interface described it: its input sources with their colour
// modes, and the few rules where the generations differ. One set of
// converters turns the view into the COM records.
#pragma once
#include "cindral/string.h"
#include "scan/proxies.h"

#include <cstdint>
#include <vector>

struct ModeView {
  uint32_t type = 0;
  int32_t preview = 0;
  int32_t rgb_pixel_order = 0;
  std::vector<uint32_t> grey_channels;
  int32_t bw_dither = 0;
  uint32_t bit_depth = 0;
  int32_t min_x = 0, max_x = 0, max_y = 0;
  std::vector<uint32_t> compression_types;
  int32_t min_q = 0, max_q = 0;
};

struct SourceView {
  uint32_t type = 0;
  int32_t x_start = 0, x_extent = 0, y_start = 0, y_extent = 0;
  int32_t online = 0;
  int32_t reverse_order = 0, detect_end_of_page = 0, scroll_fed = 0;
  std::vector<ModeView> modes;
};

// Which converter walks the modes: the generations and records differ in a
// few rules.
enum class Walk { kBase2, kBase, kAdf2, kAdf, kXpa2 };

struct CapabilityView {
  _Cindral_String model;
  std::vector<SourceView> sources;
  uint32_t coordinates = 0;
  uint32_t panel_entries = 0;
  uint32_t vendor = 0;
  Walk base = Walk::kBase;  // how the scanner record's modes are walked
  Walk adf = Walk::kAdf;    // how the feeder records' modes are walked
  bool transparency = false;  // the record may describe a transparency adapter
};

CapabilityView ViewOf(const ScanCapabilities2& caps);
CapabilityView ViewOf(const ScanCapabilities& caps);
