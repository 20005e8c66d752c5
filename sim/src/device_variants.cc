/*
 * Derives further test devices from the default one by editing a copy of its profile. The
 * full-featured device changes most: finer coordinates, transparency sources, and values for
 * realignment, profile file and reservation. The others each take away one thing, such as the
 * colour modes of a single source or the model name. Every function returns a profile by value, so
 * callers can go on changing it.
 */
#include "sim/device_variants.h"

#include "sim/scan_constants.h"

#include <vector>

namespace sim {
namespace {

// Differs from the default device's modes in more than the numbers: it offers no JPEG, has another
// pixel order, and lists grey channels for grey of any depth, without the NTSC one.
ColorMode2 Mode(uint32_t type, uint32_t depth, int32_t min_res, int32_t max_res, uint8_t dither = 0) {
  ColorMode2 m;
  m.colorModeType = type;
  m.bitDepth = depth;
  m.previewSupported = 1;
  m.rgbPixelOrder = 2;
  m.bwDither = dither;
  m.minimumXResolution = m.minimumYResolution = min_res;
  m.maximumXResolution = m.maximumYResolution = max_res;
  m.compressionTypes = {kCompressionNone};
  if (type == kColorGrey) m.greyChannels = {kGreyRed, kGreyGreen, kGreyBlue};
  return m;
}

InputSource2 Transparency(uint32_t type, int32_t x_extent, int32_t y_extent, std::vector<ColorMode2> modes) {
  InputSource2 s;
  s.inputSourceType = type;
  s.xExtent = x_extent;
  s.yExtent = y_extent;
  s.online = 1;
  s.colorModes = std::move(modes);
  return s;
}

// Keeps in each source of `type` only the modes `keep` takes.
template <typename Keep>
void KeepModes(DeviceProfile& d, uint32_t type, Keep keep) {
  for (InputSource2& s : d.capabilities.inputSources)
    if (s.inputSourceType == type) std::erase_if(s.colorModes, [&](const ColorMode2& m) { return !keep(m); });
}

}  // namespace

DeviceProfile FullFeaturedDevice() {
  DeviceProfile d = DefaultDevice();
  // A reference into `d`, so the edits below change the profile that is returned.
  ScanCapabilities2& caps = d.capabilities;
  caps.modelId = "ScanSim Photo 4800";
  caps.coordinates = kCoords600;
  caps.maxFrontPanelEntries = 4;
  caps.scanVendor = 3;
  for (InputSource2& s : caps.inputSources) {
    // Extents stay those of the same paper at twice the units.
    s.xExtent = (s.xExtent + 1) * 2 - 1;
    // Goes through the count of units, as extents are inclusive: 3506 is 3507 units, doubled to
    // 7014, and so becomes 7013. Doubling the extent itself would lose a unit.
    s.yExtent = (s.yExtent + 1) * 2 - 1;
    if (s.inputSourceType == kSourcePlaten) s.colorModes.push_back(Mode(kColorS3L, 24, 75, 1200));
    if (s.inputSourceType == kSourceAdfSimplex) s.adfReverseOrder = 1;
  }
  // These extents are already in the new units of 1/600 inch and must not pass through the
  // doubling above, so they are added after it: 1199 by 3599 is 2 by 6 inches.
  caps.inputSources.push_back(Transparency(kSourceTmaFilm, 1199, 3599,
                                           {Mode(kColorSrgb, 48, 150, 4800), Mode(kColorGrey, 8, 150, 2400)}));
  caps.inputSources.push_back(Transparency(kSourceTmaSlide, 1199, 1799, {Mode(kColorSrgb, 24, 150, 4800, 1)}));

  d.capabilities_ex.modelId = caps.modelId;
  d.capabilities_ex.mayNeedRealignment = 1;
  // Drops the entries for the default sources and builds the list anew. This has to follow all
  // changes to `caps`, so that the added platen mode and both transparency sources are included.
  d.capabilities_ex.inputSources.clear();
  for (const InputSource2& s : caps.inputSources) {
    InputSource2x ex;
    ex.inputSourceType = s.inputSourceType;
    for (const ColorMode2& m : s.colorModes) {
      // Each mode gives two entries in a row. The platen, with five default modes and the one
      // added above, ends up with twelve.
      ex.quantization.push_back({m.colorModeType, m.bitDepth, m.minimumXResolution, m.maximumXResolution, 1, 1});
      // Fixed steps beside the continuous range.
      ex.quantization.push_back({m.colorModeType, m.bitDepth, 300, 300, 3, 2});
    }
    d.capabilities_ex.inputSources.push_back(std::move(ex));
  }
  d.realignment = {0, 1, 8, 4, 3};
  d.column_offsets = {0, 1, 2, 3, 3, 2, 1, 0};
  d.channel_offsets = {0, 2, 4};
  d.offsets_per_reply = 3;
  d.spf_result = kScanSuccess;
  d.spf_file = "[profile]\ncurve=gamma 2.2\n";
  d.spf_encryption = 2;
  d.tma_orientation = kTmaFilm;
  d.exclusive_reservation = true;
  return d;
}

DeviceProfile BlackAndWhiteFeederDevice() {
  DeviceProfile d = DefaultDevice();
  // Matches the simplex source only; the duplex source and the platen keep their colour and grey
  // modes.
  KeepModes(d, kSourceAdfSimplex, [](const ColorMode2& m) { return m.colorModeType == kColorGrey && m.bitDepth == 1; });
  return d;
}

DeviceProfile FlatbedWithoutColourOrGreyDevice() {
  DeviceProfile d = DefaultDevice();
  KeepModes(d, kSourcePlaten, [](const ColorMode2& m) { return m.colorModeType == kColorGrey && m.bitDepth == 1; });
  for (InputSource2& s : d.capabilities.inputSources) {
    if (s.inputSourceType != kSourcePlaten) continue;
    // A copy, not a reference, because the insert below moves the elements. front() relies on the
    // filter above having left a mode, which holds as the default table has exactly one 1-bit grey
    // entry.
    ColorMode2 deep = s.colorModes.front();
    deep.bitDepth = 16;
    deep.bwDither = 0;
    // Goes in front, so the platen lists 16-bit grey first and 1-bit grey second.
    s.colorModes.insert(s.colorModes.begin(), deep);
  }
  return d;
}

DeviceProfile FilmWithoutColourOrGreyDevice() {
  // Starts from the full-featured device because the default one has no film source. The slide
  // source keeps its colour mode.
  DeviceProfile d = FullFeaturedDevice();
  for (InputSource2& s : d.capabilities.inputSources)
    if (s.inputSourceType == kSourceTmaFilm) s.colorModes = {Mode(kColorGrey, 1, 150, 2400)};
  return d;
}

DeviceProfile UnnamedDevice() {
  DeviceProfile d = DefaultDevice();
  // The name is held in both capability records, so both are cleared.
  d.capabilities.modelId.clear();
  d.capabilities_ex.modelId.clear();
  return d;
}

}  // namespace sim
