/*
 * Builds the standard simulated device, a flatbed with a duplex feeder, from two small tables of
 * colour modes and sources. Each source row is expanded with all the modes into a
 * second-generation capability record, and the extended record is derived from that, so both list
 * the same sources and modes in the same order. FirstGeneration converts the second-generation
 * record into the older layout on request. UnitsPerInch turns a coordinate code into the unit that
 * the extents are counted in.
 */
#include "sim/device_profile.h"

namespace sim {
namespace {

struct ModeRow {
  uint32_t type;
  uint32_t bit_depth;
  uint8_t bw_dither;
  bool jpeg;
};

// The modes both sources offer, in the order the device lists them.
constexpr ModeRow kModes[] = {
    {kColorSrgb, 24, 0, true}, {kColorSycc, 24, 0, true}, {kColorSrgb, 48, 0, false},
    {kColorGrey, 8, 0, true},  {kColorGrey, 1, 1, false},
};

// Extents are in 1/300 inch, matching the kCoords300 that DefaultDevice sets: 2549 stands for 2550
// units, or 8.5 inches. A change of coordinates has to rescale them.
struct SourceRow {
  uint32_t type;
  int32_t x_extent;  // device units, inclusive: width - 1
  int32_t y_extent;
  int32_t max_resolution;
  std::vector<uint32_t> duplex_orientations;
};

// Built once, on the first call, because a row holds a vector and the table cannot be constexpr as
// kModes is. The reference stays valid until the program ends.
const std::vector<SourceRow>& Sources() {
  static const std::vector<SourceRow> rows = {
      {kSourcePlaten, 2549, 3506, 1200, {}},  // 8.5 x 11.69 in
      {kSourceAdfSimplex, 2549, 4199, 600, {}},  // 8.5 x 14 in
      {kSourceAdfDuplex, 2549, 4199, 600, {kOrientationNormal, kOrientationRowMirror}},
  };
  return rows;
}

constexpr int32_t kMinResolution = 75;
constexpr char kModel[] = "ScanSim FB-ADF 1200";

ColorMode2 MakeMode(const ModeRow& m, int32_t max_resolution) {
  ColorMode2 mode;
  mode.colorModeType = m.type;
  mode.previewSupported = 1;
  mode.rgbPixelOrder = 1;
  // Only 8-bit grey offers a choice of channel; the 1-bit mode leaves the list empty.
  if (m.type == kColorGrey && m.bit_depth == 8)
    mode.greyChannels = {kGreyNtsc, kGreyRed, kGreyGreen, kGreyBlue};
  mode.bwDither = m.bw_dither;
  mode.bitDepth = m.bit_depth;
  mode.minimumXResolution = mode.minimumYResolution = kMinResolution;
  mode.maximumXResolution = mode.maximumYResolution = max_resolution;
  mode.compressionTypes = {kCompressionNone};
  // Uncompressed output is offered in every mode and stays first in the list. The quality range is
  // set only together with JPEG; other modes keep the record's defaults.
  if (m.jpeg) {
    mode.compressionTypes.push_back(kCompressionJpeg);
    mode.minCompressionQFactor = 1;
    mode.maxCompressionQFactor = 5;
  }
  return mode;
}

InputSource2 MakeSource(const SourceRow& s) {
  InputSource2 source;
  source.xExtent = s.x_extent;
  source.yExtent = s.y_extent;
  source.online = 1;
  source.inputSourceType = s.type;
  // The modes are the same for each source and only the top resolution differs: 1200 for the
  // platen, 600 for both feeder rows.
  for (const ModeRow& m : kModes) source.colorModes.push_back(MakeMode(m, s.max_resolution));
  const bool feeder = s.type != kSourcePlaten;
  source.detectEndOfPage = feeder ? 1 : 0;
  source.duplexOutputOrientations = s.duplex_orientations;
  return source;
}

// Restates each mode's horizontal range as one quantization entry. The values are taken from the
// finished source, not from the tables, so the two records cannot disagree.
InputSource2x MakeSourceEx(const InputSource2& source) {
  InputSource2x ex;
  ex.inputSourceType = source.inputSourceType;
  for (const ColorMode2& m : source.colorModes) {
    ex.quantization.push_back({m.colorModeType, m.bitDepth, m.minimumXResolution,
                               m.maximumXResolution, 1, 1});
  }
  return ex;
}

// The initialisers are positional and must follow the member order of ColorMode. Separate minimum
// and maximum members become pairs, so 75 and 1200 turn into {75, 1200}.
ColorMode FirstGenerationMode(const ColorMode2& m) {
  return {m.colorModeType,
          m.previewSupported,
          m.rgbPixelOrder,
          m.greyChannels,
          m.bwDither,
          m.bitDepth,
          {m.minimumXResolution, m.maximumXResolution},
          {m.minimumYResolution, m.maximumYResolution},
          m.compressionTypes,
          {m.minCompressionQFactor, m.maxCompressionQFactor}};
}

}  // namespace

DeviceProfile DefaultDevice() {
  DeviceProfile d;
  d.capabilities.modelId = kModel;
  d.capabilities.coordinates = kCoords300;
  d.capabilities.maxFrontPanelEntries = 10;
  d.capabilities.scanVendor = 1;
  d.capabilities_ex.modelId = kModel;
  for (const SourceRow& row : Sources()) {
    d.capabilities.inputSources.push_back(MakeSource(row));
    // back() is the source pushed on the line before, so the order of these two lines matters.
    d.capabilities_ex.inputSources.push_back(MakeSourceEx(d.capabilities.inputSources.back()));
  }
  return d;
}

ScanCapabilities FirstGeneration(const ScanCapabilities2& caps) {
  ScanCapabilities out{caps.modelId, {}, caps.coordinates, caps.maxFrontPanelEntries,
                       caps.scanVendor};
  for (const InputSource2& s : caps.inputSources) {
    // The mode list starts empty here and is filled by the loop below, since each mode needs
    // converting. Start and extent of both axes are gathered into one area.
    InputSource source{{s.xStart, s.xExtent, s.yStart, s.yExtent},
                       s.online,
                       s.inputSourceType,
                       {},
                       {s.adfReverseOrder, s.detectEndOfPage, s.scrollFed,
                        s.duplexOutputOrientations}};
    for (const ColorMode2& m : s.colorModes) source.colorModes.push_back(FirstGenerationMode(m));
    out.inputSources.push_back(std::move(source));
  }
  return out;
}

uint32_t UnitsPerInch(uint32_t coordinates) {
  // Each code doubles the one before: 1 gives 300, 2 gives 600, 3 gives 1200 and 4 gives 2400.
  // Other codes give 0; the range check also keeps code 0 from wrapping the shift count.
  return coordinates >= 1 && coordinates <= 4 ? 300u << (coordinates - 1) : 0;
}

}  // namespace sim
