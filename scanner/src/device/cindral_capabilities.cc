// The device's capabilities in COM form: the fetch of its capability
// records, their conversion into the fixed COM records, and the getters
// that hand those out.
//
// Both generations of the scan interface describe input sources with colour
// modes; they are read into one view first (capability_view.h), so one set
// of converters serves both, with the few rules where the generations
// differ named by Walk.
#include "device/cindral_scan.h"

#include "device/capability_view.h"

#include "scan/constants.h"
#include "scanlink/values.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace {

// The wPaperPath value that lets Base take the simplex feeder as the scanner's main source, and
// makes Adf copy the scanner record instead of walking the modes again.
constexpr uint16_t T_PATH_SCROLL = 1;

bool IsColour(uint32_t type) {
  return type == COLOR_MODE_SRGB || type == COLOR_MODE_SYCC || type == COLOR_MODE_RGB ||
         type == COLOR_MODE_COLOR_S3L;
}

// The fields a walk writes, in one to three records: the first record's
// bit-depth lists decide where a depth goes.
struct Target {
  // The pointers reach into a capability record and own nothing, so a Target must not outlive the
  // record it was made from.
  uint32_t* modes;
  uint32_t* options;
  uint16_t* grey_channels;
  uint8_t* colour_bits;
  uint8_t* grey_bits;
  uint16_t* raw_pixel_order;  // base records only
};

// Works for any record with these field names. raw_pixel_order starts null and Base sets it for
// the scanner record; the walk skips it where it is null.
template <class R>
Target TargetOf(R& record) {
  return {&record.dwScanModesSupported, &record.dwScanOptionsSupported, &record.wGreyChannelsSupported,
          record.byColorBitsPerChannel, record.byGreyBitsPerChannel, nullptr};
}

// Puts `depth` into the first free slot of 0 to 6 unless already listed;
// the slot taken, or -1.
int AddDepth(uint8_t* list, uint32_t depth) {
  // Slots fill from the front and 0 marks a free one, so the first zero ends the list. With {8, 0,
  // ...}, depth 16 lands in slot 1 and returns 1, while a second 8 returns -1. A full list also
  // returns -1 and drops the depth.
  for (int slot = 0; slot < 7; ++slot) {
    // Tested before the free-slot check, so a depth of 0 matches the first free slot and takes
    // nothing.
    if (list[slot] == depth) return -1;
    if (list[slot] == 0) {
      list[slot] = static_cast<uint8_t>(depth);
      return slot;
    }
  }
  return -1;
}

// What the walk leaves for the resolution words. A colour mode of any kind sets colour_found, but
// in the scanner and feeder walks the colour reference comes from a 24-bit sYCC mode alone.
struct WalkResult {
  bool colour_found = false;
  bool grey_found = false;
  ModeView colour_reference;  // empty unless a reference mode was met
  ModeView grey_reference;
};

// The colour-mode walk. `targets[0]` is the record whose lists are tested;
// every other target gets what it gets (the XPA record in a media walk takes
// a new depth only into an empty slot).
WalkResult WalkModes(const SourceView& source, std::vector<Target> targets, Walk walk, CLog* log) {
  WalkResult result;
  auto modes_or = [&](uint32_t bits) {
    for (Target& t : targets) *t.modes |= bits;
  };
  auto options_or = [&](uint32_t bits) {
    for (Target& t : targets) *t.options |= bits;
  };
  // Takes a pointer to member so one lambda serves both the colour and the grey list. The first
  // target picks the slot and the others write at that same index; a depth it already lists
  // changes no record.
  auto add = [&](uint8_t* Target::*list, uint32_t depth, bool swap) {
    int slot = AddDepth(targets[0].*list, depth);
    if (slot < 0) return;
    uint8_t* first = targets[0].*list;
    for (size_t i = 1; i < targets.size(); ++i) {
      uint8_t* other = targets[i].*list;
      if (walk == Walk::kXpa2) {
        // Film and slide share the XPA record but have separate media records. If film put 8 in
        // slot 0 and the slide's first depth is 16, the slide record gets 16 and the XPA record
        // keeps 8.
        if (other[slot] == 0) other[slot] = first[slot];
      } else {
        other[slot] = first[slot];
      }
    }
    // Compares with the slot just before and no further: grey depths arriving as 8 then 1 end as
    // {1, 8}. The swap runs on each target so that the lists stay aligned.
    if (swap && slot >= 1 && first[slot] < first[slot - 1]) {
      for (Target& t : targets) std::swap((t.*list)[slot], (t.*list)[slot - 1]);
    }
  };
  // The second generation's scanner and feeder walks put a smaller grey depth ahead of its
  // neighbour; the other walks leave depths in the order the device listed them.
  const bool keeps_order = walk == Walk::kBase2 || walk == Walk::kAdf2;
  for (const ModeView& mode : source.modes) {
    if (IsColour(mode.type)) {
      result.colour_found = true;
      modes_or(mode.type == COLOR_MODE_COLOR_S3L ? COLOR_S3L : COLOR);
      // Assigned for each colour mode, so the last one listed decides the scanner's order. A value
      // of 1 means RGB and any other value BGR.
      for (Target& t : targets)
        if (t.raw_pixel_order != nullptr) *t.raw_pixel_order = mode.rgb_pixel_order == 1 ? RGB : BGR;
      // The device counts bits per pixel over three channels while the record counts them per
      // channel: 24 becomes 8 and 48 becomes 16.
      add(&Target::colour_bits, mode.bit_depth / 3, false);
      if (walk == Walk::kXpa2) {
        if (mode.bw_dither == 1) {
          options_or(IR);  // on a transparency source the dither flag asks for infrared
          LogPrintf(log, kLogGeneral, "CindralScan:ConvertCapTicketXPA2: detected IR dwScanOptionsSupported %u  ",
                    *targets[0].options);
        }
        // A sole mode is the reference whatever its resolution. Otherwise the largest max_x wins,
        // and the comparison is strict, so the first of equals stays: 2400, 4800, 4800 picks the
        // second mode.
        if (source.modes.size() == 1) {
          result.colour_reference = mode;
        } else if (mode.max_x > result.colour_reference.max_x) {
          result.colour_reference = mode;
        }
      } else if (mode.type == COLOR_MODE_SYCC && mode.bit_depth == 24) {
        // Overwritten by each match, so the last 24-bit sYCC mode supplies the resolutions.
        result.colour_reference = mode;
      }
    } else if (mode.type == COLOR_MODE_GREY) {
      // Runs before the depth is judged, so 1-bit and 16-bit grey are listed too, even where they
      // set no greyscale bit.
      add(&Target::grey_bits, mode.bit_depth, keeps_order);
      const bool feeder = walk == Walk::kAdf2 || walk == Walk::kAdf;
      // The feeder walks accept any grey depth but 1, the others just 8. A 16-bit grey mode thus
      // sets GREYSCALE and becomes the grey reference for the feeder, while on the scanner it adds
      // its depth and nothing more.
      if (feeder ? mode.bit_depth != 1 : mode.bit_depth == 8) {
        modes_or(GREYSCALE);
        uint16_t channels = 0;
        for (uint32_t c : mode.grey_channels)
          if (c == GREY_CHANNEL_NTSC) channels |= T_GREY_NTSC;
        // NTSC excludes the single channels: a mode listing NTSC and red gives T_GREY_NTSC alone,
        // while red and green without NTSC give both of their bits.
        if (channels == 0) {
          for (uint32_t c : mode.grey_channels) {
            if (c == GREY_CHANNEL_RED) channels |= T_GREY_RED;
            if (c == GREY_CHANNEL_BLUE) channels |= T_GREY_BLUE;
            if (c == GREY_CHANNEL_GREEN) channels |= T_GREY_GREEN;
          }
        }
        // Assigned rather than merged, so the channels and the reference both describe the last
        // grey mode that qualified.
        for (Target& t : targets) *t.grey_channels = channels;
        result.grey_found = true;
        result.grey_reference = mode;
      } else if (mode.bit_depth == 1 && walk != Walk::kAdf) {
        modes_or(BW);
        if (mode.bw_dither == 1) {
          if (walk == Walk::kBase2 || walk == Walk::kBase) modes_or(COLOR_S3L);
          else options_or(BW_DITHER);
        }
      }
    } else if (walk == Walk::kAdf) {
      // The first generation's feeder lists black and white as a mode of its own.
      modes_or(BW);
      if (mode.bw_dither == 1) options_or(BW_DITHER);
    }
  }
  return result;
}

// The resolution words of the records a reference mode describes.
template <class R>
void WriteResolutions(R& record, const ModeView& reference) {
  // The option bit is added to what the walk has already set, so this has to follow any plain
  // assignment of dwScanOptionsSupported.
  if (reference.preview == 1) record.dwScanOptionsSupported |= PREVIEW;
  record.wMaximumXResolution = static_cast<uint16_t>(reference.max_x);
  record.wMaximumYResolution = static_cast<uint16_t>(reference.max_y);
  record.wMinimumResolution = static_cast<uint16_t>(reference.min_x);
  // Read back after both words are written: 600 by 1200 gives an optical resolution of 1200.
  record.wOpticalResolution = std::max(record.wMaximumXResolution, record.wMaximumYResolution);
}

// The reference the resolutions come from, or null when there is none.
const ModeView* Reference(const WalkResult& walk) {
  // Colour takes precedence when both kinds were found. The pointer leads into `walk`, so callers
  // keep the result in a local variable for as long as they use the reference.
  if (walk.colour_found) return &walk.colour_reference;
  if (walk.grey_found) return &walk.grey_reference;
  return nullptr;
}

template <class R>
void CopyModel(R& record, const SCANNER_CAPABILITIES& scanner) {
  // Copies as many bytes as the target field holds, so the scanner's field must be at least that
  // long, and Convert must have stored the model already.
  std::memcpy(record.byModelNumber, scanner.byModelNumber, sizeof(record.byModelNumber));
}

// Device units to 1/300 inch: the value is the last unit covered, so the
// count is one more.
uint32_t ToComUnits(int32_t value, int32_t units) {
  // At 600 units, 5099 gives 5100 * 300 / 600 = 2550. Division truncates, so a start of 0 gives 0
  // at 600 units but 1 at 300. `units` must not be zero, and the unsigned product wraps once value
  // + 1 passes 14316557.
  return (static_cast<uint32_t>(value) + 1u) * 300u / static_cast<uint32_t>(units);
}

template <class R>
void WriteLimits(R& record, const SourceView& source, int32_t units) {
  // The minimum sizes come from the window's start and the maximum sizes from its extent, all
  // through the same conversion.
  record.dwMaximumWidth = ToComUnits(source.x_extent, units);
  record.dwMinimumWidth = ToComUnits(source.x_start, units);
  record.dwMaximumHeight = ToComUnits(source.y_extent, units);
  record.dwMinimumHeight = ToComUnits(source.y_start, units);
}

}  // namespace

// The conversions, as members so they reach the client's records.
class CapabilityConverter {
 public:
  using Records = CindralScan::CapabilityRecords;
  // Borrows the client's records and log, so a converter must not outlive the client; the callers
  // build one for a single call. Convert follows the record pointers without a null test, so they
  // must have been allocated first.
  explicit CapabilityConverter(CindralScan& client) : c_(client), r_(client.caps_), log_(client.log_.get()) {}

  // The order matters. The model comes first because the feeder and XPA records copy it from the
  // scanner record, then the standard values because they reset the option word and set the units,
  // then the paper path because Base and Adf choose by it.
  CINDRAL_STATUS Convert(const CapabilityView& view) {
    const _Cindral_String& model = view.model;
    const std::vector<SourceView>& sources = view.sources;
    SCANNER_CAPABILITIES& scanner = *r_.scanner;
    // Forgets the failures of an earlier conversion, so the getters judge by this one.
    r_.unconverted = {};
    if (model.is_null() || model.length() == 0) {
      // Without a model nothing is converted: each group is marked with the status, and the
      // records keep what they held.
      r_.unconverted = {Records::kScanner | Records::kFeeder |
                               Records::kTransparency | Records::kPanel,
                           CINDRAL_INVALID_SCAN_PARAMETER};
      return CINDRAL_INVALID_SCAN_PARAMETER;
    }
    // Not terminated when the model fills all 16 bytes, as strncpy leaves it.
    std::memset(scanner.byModelNumber, 0, sizeof(scanner.byModelNumber));
    std::memcpy(scanner.byModelNumber, model.c_str(),
                std::min<size_t>(sizeof(scanner.byModelNumber), static_cast<size_t>(model.length())));
    r_.vendor = view.vendor;
    LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapabilitiesTicket2: pd_scan_vendor %u", view.vendor);
    FillOutControlPanelCaps(view.panel_entries);
    // Has to precede the steps: it assigns dwScanOptionsSupported, which would wipe the bits Base
    // adds, and it sets pixel_units, which WriteLimits divides by.
    ConvertCapabilitiesTicketStandard(view.coordinates);

    bool platen = false, adf = false;
    for (const SourceView& s : sources) {
      platen |= s.type == INPUT_SOURCE_PLATEN;
      adf |= s.type == INPUT_SOURCE_ADF_SIMPLEX;
    }
    // A platen forces the path to 0, which also makes the next test fail, so scroll is chosen
    // where there is a simplex feeder, no platen and a path that was not already 0.
    if (platen) scanner.wPaperPath = 0;
    if (scanner.wPaperPath != 0 && adf) scanner.wPaperPath = T_PATH_SCROLL;

    // The chain stops at the first failure: the records of that step and of
    // every step after it stay unconverted.
    const struct {
      // The group bits to mark when this step or an earlier one fails; 0 marks nothing.
      uint32_t records;
      // The lambdas capture locals by reference and run before Convert returns.
      std::function<CINDRAL_STATUS()> convert;
    } steps[] = {
        {Records::kScanner, [&] { return Base(sources, view.base); }},
        {0, [&] { return Duplex(sources); }},
        {Records::kFeeder, [&] { return Adf(sources, view.adf); }},
        {view.transparency ? uint32_t{Records::kTransparency} : 0,
         [&] { return view.transparency ? Xpa(sources) : CINDRAL_SUCCESS; }},
    };
    CINDRAL_STATUS status = CINDRAL_SUCCESS;
    for (const auto& step : steps) {
      if (status == CINDRAL_SUCCESS) status = step.convert();
      // Also runs for the steps skipped after a failure, adding their bits under the first failing
      // status. If Adf fails in a view with transparency, feeder and transparency are marked and
      // the scanner record stays readable.
      if (status != CINDRAL_SUCCESS) r_.unconverted = {r_.unconverted.records | step.records, status};
    }
    if (!view.transparency) {
      // The first generation has no transparency adapter.
      r_.xpa->byHasXPA = 0;
      r_.xpa3->byHasXPA = 0;
    }
    return status;
  }

  // Fills the resolution records directly from the device's quantization entries, without a view
  // and without touching `unconverted`. The index chosen here is the scan_method that
  // GetResCapabilities takes: 1 for feeders, 2 for slides, 3 for film and 0 for the rest.
  CINDRAL_STATUS Convert2x(const ScanCapabilities2x& caps) {
    for (uint32_t i = 0; i < caps.inputSources().length(); ++i) {
      const InputSource2x& source = caps.inputSources()[i];
      uint32_t method = 0;
      switch (source.inputSourceType()) {
        case INPUT_SOURCE_ADF_SIMPLEX:
        case INPUT_SOURCE_ADF_DUPLEX: method = 1; break;
        case INPUT_SOURCE_TMA_SLIDE: method = 2; break;
        case INPUT_SOURCE_TMA_FILM: method = 3; break;
        default: method = 0; break;
      }
      RES_CAPABILITIES* record = r_.resolutions[method].get();
      // This path does not allocate, so a source whose record does not exist is passed over.
      if (record == nullptr) continue;
      // The counts restart with each source. Simplex and duplex feeders share record 1, so the one
      // listed later replaces the entries of the earlier one.
      record->wDiscreteCount = 0;
      record->wContinuousCount = 0;
      for (uint32_t q = 0; q < source.quantization().length(); ++q) {
        const Quantization& entry = source.quantization()[q];
        LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCap2xTicket: ColorMode %u bitdepth %u, MinRes %d, NumCCD %d",
                  entry.colorModeType(), entry.bitDepth(), entry.minQuantRes(), entry.NumCCD());
        uint8_t bits = 0;
        // Grey splits by depth: above 1 bit it is greyscale, otherwise black and white. Colour
        // types not named here, sYCC among them, add no entry.
        if (entry.colorModeType() == COLOR_MODE_SRGB) bits = T_COLOR;
        else if (entry.colorModeType() == COLOR_MODE_COLOR_S3L) bits = T_COLOR_S3L;
        else if (entry.colorModeType() == COLOR_MODE_GREY) bits = entry.bitDepth() > 1 ? T_GREYSCALE : T_BW;
        else continue;
        // Cleared once a usable entry turns up, so a record whose source has none keeps its
        // earlier value.
        record->dwUseLegacyValues = 0;
        // One pair of bounds serves both halves: 300 and 1200 give {300, 1200, 300, 1200}.
        const uint16_t range[4] = {static_cast<uint16_t>(entry.minQuantRes()), static_cast<uint16_t>(entry.maxQuantRes()),
                                   static_cast<uint16_t>(entry.minQuantRes()), static_cast<uint16_t>(entry.maxQuantRes())};
        // A multiplier of 1 makes the entry a continuous range; any other value makes it a
        // discrete one that carries the multiplier along.
        if (entry.Multiplier() == 1) {
          // Tested before the count is used as an index and raised, which keeps the write inside
          // the array. An entry over the limit is dropped and the call still succeeds.
          if (record->wContinuousCount >= kMaxContinuousResolutions) continue;  // the record is full
          CONTINUOUS_RESOLUTION2& out = record->Continuous[record->wContinuousCount++];
          std::memcpy(out.wResolution, range, sizeof(range));
          out.byNumCCDs = static_cast<uint8_t>(entry.NumCCD());
          out.byXYMustBeEqual = 0;
          out.byNativeResolution = 1;
          out.byScanModes = bits;
          out.byBitsPerChannel[0] = static_cast<uint8_t>(entry.bitDepth());
          out.byBitsPerChannel[1] = 0;
        } else {
          if (record->wDiscreteCount >= kMaxDiscreteResolutions) continue;
          DISCRETE_RESOLUTION2& out = record->Discrete[record->wDiscreteCount++];
          std::memcpy(out.wResolution, range, sizeof(range));
          out.sMultiplier = static_cast<int16_t>(entry.Multiplier());
          out.byNumCCDs = static_cast<uint8_t>(entry.NumCCD());
          out.byNativeResolution = 1;
          out.byScanModes = bits;
          out.byBitsPerChannel[0] = static_cast<uint8_t>(entry.bitDepth());
          out.byBitsPerChannel[1] = 0;
        }
      }
    }
    return CINDRAL_SUCCESS;
  }

 private:
  // Apart from the destination count, which comes from the device, the panel record holds fixed
  // values.
  void FillOutControlPanelCaps(uint32_t entries) {
    CONTROL_PANEL_CAPABILITIES& panel = *r_.control_panel;
    panel.byHasControlPanel = 1;
    panel.dwSupportedValues = 0;
    panel.dwSupportedStrings = 0;
    panel.wMaxStringCharacters[0] = 0;
    panel.dwSupportedCodePages[0] = 1252;
    // Starts at the second element so that code page 1252 stays in the first.
    std::fill(std::begin(panel.dwSupportedCodePages) + 1, std::end(panel.dwSupportedCodePages), 0u);
    panel.dwDestinationListEntries = entries;
    panel.dwMaxDestinationListEntryLength = 0;
    LogPrintf(log_, kLogGeneral, "CindralScan:FillOutControlPanelCaps: byHasControlPanel %d dwDestinationListEntries %u",
              panel.byHasControlPanel, panel.dwDestinationListEntries);
  }

  void ConvertCapabilitiesTicketStandard(uint32_t coordinates) {
    SCANNER_CAPABILITIES& scanner = *r_.scanner;
    // Describes a gamma table of 256 one-byte entries per channel, hence the highest value of 255.
    scanner.dwGammaBytesPerEntry = 1;
    scanner.dwGammaEntriesPerChannel = 256;
    scanner.dwGammaMaxEntryValue = 255;
    scanner.wLampWarmupTime = 0;
    // A plain assignment that drops the option bits of an earlier conversion; the walk then adds
    // to it.
    scanner.dwScanOptionsSupported = PIXEL_COORDINATES;
    // Each step up doubles the units: an offset of 0 gives 300, 1 gives 600, 2 gives 1200. The
    // range test keeps the shift count from going negative or too large, and a value outside it
    // leaves pixel_units as it was.
    if (coordinates >= COORDINATES_300 && coordinates <= COORDINATES_2400)
      r_.pixel_units = 300 << (coordinates - COORDINATES_300);
  }

  // Fills the scanner record, and the compression record with it, from one source.
  CINDRAL_STATUS Base(const std::vector<SourceView>& sources, Walk walk) {
    SCANNER_CAPABILITIES& scanner = *r_.scanner;
    const SourceView* chosen = nullptr;
    for (const SourceView& s : sources) {
      LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapTicketBase2: input source %u", s.type);
      // The first match wins. Convert sets the path to 0 when a platen exists, so a simplex feeder
      // can match here just on devices without one.
      if (s.type == INPUT_SOURCE_PLATEN || (s.type == INPUT_SOURCE_ADF_SIMPLEX && scanner.wPaperPath == T_PATH_SCROLL)) {
        chosen = &s;
        break;
      }
      LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapTicketBase2: skip input source ADF (& not scrollfed) %u", s.type);
    }
    // No suitable source is not a failure: the chain goes on to the feeder steps, and the limits
    // and resolutions stay unwritten.
    if (chosen == nullptr) return CINDRAL_SUCCESS;
    WriteLimits(scanner, *chosen, r_.pixel_units);
    Target target = TargetOf(scanner);
    target.raw_pixel_order = &scanner.wRawPixelOrder;
    const WalkResult found = WalkModes(*chosen, {target}, walk, log_);
    const ModeView* reference = Reference(found);
    // The limits and mode bits are already written at this point; the failure status makes Convert
    // mark the scanner group so that its getters withhold the record.
    if (reference == nullptr) return CINDRAL_INVALID_SCAN_PARAMETER;
    WriteResolutions(scanner, *reference);
    FillOutCompressionCaps(*chosen);
    const COMPRESSION_CAPABILITIES& compression = *r_.compression;
    LogPrintf(log_, kLogGeneral,
              "CindralScan:ConvertCapTicketBase2: input: Platen/Scroll %u dwTypesOfCompression %u ExcludeGreyscale %u "
              "ExcludeBW %u",
              chosen->type, compression.dwTypesOfCompression, compression.dwExcludeGreyscaleCompressionTypes,
              compression.dwExcludeBWCompressionTypes);
    return CINDRAL_SUCCESS;
  }

  // Adds the duplex fields to the two newer feeder records. It leaves byHasADF alone, which Adf
  // sets from the simplex source, and Adf later adds to the same option words without clearing
  // these bits.
  CINDRAL_STATUS Duplex(const std::vector<SourceView>& sources) {
    ADF2_CAPABILITIES& adf2 = *r_.adf2;
    ADF3_CAPABILITIES& adf3 = *r_.adf3;
    for (const SourceView& s : sources) {
      if (s.type != INPUT_SOURCE_ADF_DUPLEX) {
        LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapabilitiesTicketDuplex2: skip input source not duplex %u", s.type);
        continue;
      }
      // Duplex extents stay in device units, one more than the last unit.
      auto write = [&](auto& record) {
        // An extent of 2549 is stored as 2550, whatever the device's units are.
        record.dwDuplexMaximumWidth = static_cast<uint32_t>(s.x_extent) + 1;
        record.dwDuplexMinimumWidth = static_cast<uint32_t>(s.x_start) + 1;
        record.dwDuplexMaximumHeight = static_cast<uint32_t>(s.y_extent) + 1;
        record.dwDuplexMinimumHeight = static_cast<uint32_t>(s.y_start) + 1;
      };
      write(adf2);
      write(adf3);
      if (s.online == 1) {
        adf3.dwADFOptionsSupported |= 0x11;
        // Takes over the whole option word of the newer record, not just the bits added above.
        adf2.dwADFOptionsSupported |= adf3.dwADFOptionsSupported;
        adf3.byHasHWDuplexToggle = 0;
      }
    }
    return CINDRAL_SUCCESS;
  }

  CINDRAL_STATUS Adf(const std::vector<SourceView>& sources, Walk walk) {
    ADF_CAPABILITIES& adf = *r_.adf;
    ADF2_CAPABILITIES& adf2 = *r_.adf2;
    ADF3_CAPABILITIES& adf3 = *r_.adf3;
    const SCANNER_CAPABILITIES& scanner = *r_.scanner;
    // Cleared first, so a device without a simplex feeder reports none and still returns success.
    adf.byHasADF = adf2.byHasADF = adf3.byHasADF = 0;
    const SourceView* chosen = nullptr;
    for (const SourceView& s : sources) {
      if (s.type == INPUT_SOURCE_ADF_SIMPLEX) {
        chosen = &s;
        break;
      }
      LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapabilitiesTicketADF2: Skip: input source is not adf %u", s.type);
    }
    if (chosen == nullptr) return CINDRAL_SUCCESS;
    const uint16_t adf_type = chosen->scroll_fed == 1 ? 1 : 0;
    // The three feeder records are separate types that share field names, so a generic lambda
    // fills each of them.
    auto head = [&](auto& record) {
      record.byHasADF = 1;
      CopyModel(record, scanner);
      record.wADFType = adf_type;
    };
    head(adf);
    head(adf2);
    head(adf3);

    CINDRAL_STATUS status = CINDRAL_SUCCESS;
    // On this path Base has already read the same simplex source into the scanner record, so its
    // values are copied and no second walk is needed.
    if (scanner.wPaperPath == T_PATH_SCROLL) {
      LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapabilitiesTicketADF2: pd_pScannerCap->wPaperPath == T_PATH_SCROLL %u",
                scanner.wPaperPath);
      auto copy = [&](auto& record) {
        record.wOpticalResolution = scanner.wOpticalResolution;
        record.wMaximumXResolution = scanner.wMaximumXResolution;
        record.wMaximumYResolution = scanner.wMaximumYResolution;
        record.wMinimumResolution = scanner.wMinimumResolution;
        record.dwMaximumWidth = scanner.dwMaximumWidth;
        record.dwMinimumWidth = scanner.dwMinimumWidth;
        record.dwMaximumHeight = scanner.dwMaximumHeight;
        record.dwMinimumHeight = scanner.dwMinimumHeight;
        record.dwScanModesSupported = scanner.dwScanModesSupported;
        record.dwScanOptionsSupported = scanner.dwScanOptionsSupported;
        record.wGreyChannelsSupported = scanner.wGreyChannelsSupported;
        record.wMaxGreyCCDResolution = scanner.wMaxGreyCCDResolution;
        std::memcpy(record.byColorBitsPerChannel, scanner.byColorBitsPerChannel, 8);
        std::memcpy(record.byGreyBitsPerChannel, scanner.byGreyBitsPerChannel, 8);
      };
      copy(adf);
      copy(adf2);
      copy(adf3);
    } else {
      WriteLimits(adf, *chosen, r_.pixel_units);
      WriteLimits(adf2, *chosen, r_.pixel_units);
      WriteLimits(adf3, *chosen, r_.pixel_units);
      // The oldest record's depth lists are the ones tested; the other two receive each new depth
      // at the same slot.
      const WalkResult found = WalkModes(*chosen, {TargetOf(adf), TargetOf(adf2), TargetOf(adf3)}, walk, log_);
      // The feeder records get no preset option word as the scanner record does, so the coordinate
      // bit is added here.
      adf.dwScanOptionsSupported |= PIXEL_COORDINATES;
      adf2.dwScanOptionsSupported |= PIXEL_COORDINATES;
      adf3.dwScanOptionsSupported |= PIXEL_COORDINATES;
      const ModeView* reference = Reference(found);
      // Without a reference the words are still written, from an empty mode.
      const ModeView empty;
      if (reference == nullptr) {
        // Kept for the end instead of returned at once, so the option bits and feeder flags below
        // are still filled in. Convert then marks the feeder group with this status.
        status = CINDRAL_INVALID_SCAN_PARAMETER;
        reference = &empty;
      }
      WriteResolutions(adf, *reference);
      WriteResolutions(adf2, *reference);
      WriteResolutions(adf3, *reference);
    }
    adf3.dwADFOptionsSupported |= T_ADF_MULTIPAGE_FLOW;
    // Follows the line above so that the multipage bit, and whatever Duplex added, reaches the
    // older record too.
    adf2.dwADFOptionsSupported |= adf3.dwADFOptionsSupported;
    if (chosen->reverse_order == 1) adf3.byADFReverseOrder = 1;
    if (chosen->detect_end_of_page == 1) adf2.byADFCanDetectEndOfPage = adf3.byADFCanDetectEndOfPage = 1;
    LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapabilitiesTicketADF2: input source adf %u", chosen->type);
    return status;
  }

  // Unlike Base and Adf, this goes through all sources: film and slide each fill a template and a
  // media record of their own, and both contribute to the shared XPA records.
  CINDRAL_STATUS Xpa(const std::vector<SourceView>& sources) {
    XPA_CAPABILITIES& xpa = *r_.xpa;
    XPA3_CAPABILITIES& xpa3 = *r_.xpa3;
    const SCANNER_CAPABILITIES& scanner = *r_.scanner;
    xpa3.byHasXPA = xpa.byHasXPA = 0;
    for (const SourceView& s : sources) {
      if (s.type != INPUT_SOURCE_TMA_FILM && s.type != INPUT_SOURCE_TMA_SLIDE) {
        LogPrintf(log_, kLogGeneral, "CindralScan:ConvertCapTicketXPA2: skip input source XPA %u", s.type);
        continue;
      }
      xpa.byHasXPA = xpa3.byHasXPA = 1;
      CopyModel(xpa, scanner);
      CopyModel(xpa3, scanner);
      xpa3.byCanDetectTemplate = 1;
      xpa3.wNumTemplates = 2;
      xpa.wLampWarmupTime = xpa3.wLampWarmupTime = 0;

      // Relies on the slide constant being one above the film constant; the test at the top of the
      // loop lets no other type get this far, so the index stays 0 or 1.
      const size_t t = s.type - INPUT_SOURCE_TMA_FILM;  // film 0, slide 1
      TEMPLATE_CAPABILITIES& templ = *r_.templates[t];
      MEDIA_CAPABILITIES& media = *r_.media[t];
      const bool film = s.type == INPUT_SOURCE_TMA_FILM;
      templ.byDefaultMediaType = film ? 3 : 2;
      templ.wTemplateType = film ? 2 : 1;
      WriteLimits(templ, s, r_.pixel_units);
      templ.wRotation = 0;
      xpa.dwMinimumWidth = templ.dwMinimumWidth;
      xpa.dwMinimumHeight = templ.dwMinimumHeight;
      // The maxima grow to cover both holders: film at 700 by 2700 and slide at 600 by 3000 give
      // 700 by 3000. The minima above are simply those of the last source.
      xpa.dwMaximumWidth = std::max(xpa.dwMaximumWidth, templ.dwMaximumWidth);
      xpa.dwMaximumHeight = std::max(xpa.dwMaximumHeight, templ.dwMaximumHeight);
      auto gamma = [](auto& record) {
        record.dwGammaBytesPerEntry = 1;
        record.dwGammaEntriesPerChannel = 256;
        record.dwGammaMaxEntryValue = 255;
        // An assignment, so it must come before the walk, which adds the infrared bit to this
        // word.
        record.dwScanOptionsSupported = PIXEL_COORDINATES;
      };
      gamma(xpa);
      gamma(media);

      // The media record goes first because its depth lists are new to this source, while those of
      // the XPA record may already hold the other source's depths.
      const WalkResult found = WalkModes(s, {TargetOf(media), TargetOf(xpa)}, Walk::kXpa2, log_);
      const ModeView* reference = Reference(found);
      if (reference == nullptr) {
        LogPrintf(log_, kLogError, "CindralScan:ConvertCapTicketXPA2: PROBLEM: !resolutionFound");
        // Ends the loop, so sources after this one are not converted; byHasXPA is already 1, but
        // the failure makes Convert mark the transparency group.
        return CINDRAL_INVALID_SCAN_PARAMETER;
      }
      WriteResolutions(xpa, *reference);
      WriteResolutions(media, *reference);
      // Transparencies are offered at no less than 300: a minimum of 75 is raised to 300, while
      // 600 stays.
      xpa.wMinimumResolution = std::max<uint16_t>(xpa.wMinimumResolution, 300);
      media.wMinimumResolution = std::max<uint16_t>(media.wMinimumResolution, 300);
    }
    return CINDRAL_SUCCESS;
  }

  // Reads the compression types of the source Base chose. The type bits are added to what the
  // record already holds.
  void FillOutCompressionCaps(const SourceView& source) {
    COMPRESSION_CAPABILITIES& record = *r_.compression;
    record.dwCompressionLongevity = 1;
    record.dwCompressionOptions = 1;
    bool jpeg = false, none = false, grey_jpeg = false;
    struct Pass {
      uint32_t type;
      uint32_t depth;
      bool first;
    };
    // The order is a precedence. The sRGB pass writes the JPEG levels whenever it finds them,
    // later passes just when no JPEG was found before: sRGB at 0 to 100 is kept over sYCC at 10 to
    // 90.
    const Pass passes[] = {{COLOR_MODE_SRGB, 24, true}, {COLOR_MODE_SYCC, 24, false}, {COLOR_MODE_GREY, 8, false}};
    for (const Pass& pass : passes) {
      for (const ModeView& mode : source.modes) {
        if (mode.type != pass.type || mode.bit_depth != pass.depth) continue;
        for (uint32_t type : mode.compression_types) {
          if (type == COMPRESSION_JPEG) {
            // Noted before the precedence test, so grey JPEG counts as supported even when a
            // colour mode supplied the levels.
            if (pass.type == COLOR_MODE_GREY) grey_jpeg = true;
            if (pass.first || !jpeg) {
              record.dwTypesOfCompression |= T_COMPRESSION_JPEG;
              record.dwJPEGLevelMinimum = static_cast<uint32_t>(mode.min_q);
              record.dwJPEGLevelMaximum = static_cast<uint32_t>(mode.max_q);
              jpeg = true;
            }
          } else if (type == COMPRESSION_NONE && (pass.first || !none)) {
            record.dwTypesOfCompression |= T_COMPRESSION_NONE;
            none = true;
          }
        }
      }
    }
    if (jpeg) record.dwDefaultCompressionType = T_COMPRESSION_JPEG;
    // JPEG is excluded for greyscale unless the 8-bit grey mode lists it; for black and white it
    // is excluded in every case.
    if (!grey_jpeg) record.dwExcludeGreyscaleCompressionTypes |= T_COMPRESSION_JPEG;
    record.dwExcludeBWCompressionTypes |= T_COMPRESSION_JPEG;
    c_.LogCompressionCaps(record);
  }

  CindralScan& c_;
  Records& r_;
  CLog* log_;
};

// Both generations end here, once ViewOf has reduced their records to the common view.
CINDRAL_STATUS CindralScan::ConvertCapabilities(const CapabilityView& view) {
  return CapabilityConverter(*this).Convert(view);
}

CINDRAL_STATUS CindralScan::ConvertCapabilitiesTicket2(const ScanCapabilities2& caps) {
  return ConvertCapabilities(ViewOf(caps));
}

CINDRAL_STATUS CindralScan::ConvertCapabilitiesTicket(const ScanCapabilities& caps) {
  return ConvertCapabilities(ViewOf(caps));
}

CINDRAL_STATUS CindralScan::ConvertCapabilities2xTicket(const ScanCapabilities2x& caps) {
  return CapabilityConverter(*this).Convert2x(caps);
}

CINDRAL_STATUS CindralScan::FetchCapabilities() {
  ScanService& service = *connection_.service;
  const ScanGeneration& generation = service.Generation();
  const char* caller = generation.Names().fetch;
  DeviceCapabilities caps = generation.NewCapabilities();
  // Two outcomes come back: the device's own result, and any exception left in env_. The exception
  // is looked at first.
  const uint32_t result = service.GetCapabilities(caps, env_);
  // With kRaised a pending exception is logged even if it maps to 0. In that case the function
  // does not return here but goes on to test the device's result. CallStatus also clears env_.
  if (CINDRAL_STATUS status =
          CallStatus(env_, log_.get(), LogIf::kRaised, kLogGeneral,
                     "CindralScan:%s GetCapabilities: pd_ev.check_exception() returnValue [%d]", caller))
    return status;
  // The device's own code is passed to the caller unchanged.
  if (result != CINDRAL_SUCCESS) {
    LogPrintf(log_.get(), kLogGeneral, "CindralScan:%s Fatal Error getting Capabilities %d", caller, int32_t(result));
    return result;
  }
  return ConvertCapabilities(generation.View(caps));
}

// --- Getters ---

CINDRAL_STATUS CindralScan::RefreshCapabilities(bool refetch, const char* getter, uint32_t records) {
  // Every record the conversions write must exist, whatever state the client is in.
  bool missing = false;
  // Joined with & rather than &&, so one failed allocation does not keep the remaining records
  // from being tried.
  bool ok = EnsureRecord(caps_.scanner, &missing) & EnsureRecord(caps_.adf, &missing) &
            EnsureRecord(caps_.adf2, &missing) & EnsureRecord(caps_.adf3, &missing) &
            EnsureRecord(caps_.compression, &missing) & EnsureRecord(caps_.control_panel, &missing) &
            EnsureRecord(caps_.xpa, &missing) & EnsureRecord(caps_.xpa3, &missing);
  for (size_t i = 0; i < 2; ++i)
    ok = ok & EnsureRecord(caps_.templates[i], &missing) & EnsureRecord(caps_.media[i], &missing);
  for (auto& record : caps_.resolutions) ok = ok & EnsureRecord(record, &missing);
  // Must come before the page test below, which reads through caps_.scanner.
  if (!ok) return CINDRAL_HOST_RESOURCES;
  // A fetch now would read its replies out of the page's packets: refused,
  // and the records stay as they are for the next call after the page.
  if (PageInFlight() && (missing || refetch || caps_.fetched == 0 || caps_.scanner->wMaximumXResolution == 0))
    return CINDRAL_INVALID_STATE;
  // A record that was just created holds nothing from the device, so an earlier fetch does not
  // count for it.
  if (missing || refetch) caps_.fetched = 0;
  // A maximum resolution of 0 is taken as a sign that the scanner record was not filled, whatever
  // the flag says.
  if (caps_.scanner->wMaximumXResolution == 0) {
    caps_.fetched = 0;
    LogPrintf(log_.get(), kLogGeneral, "CindralScan:%s: wMaximumXResolution = 0 pd_got_caps %u", getter, caps_.fetched);
  }
  CINDRAL_STATUS status = CheckAndGetCapabilities();
  // Applies a stored conversion failure just to the groups the getter asks for. After a feeder
  // failure GetAdfCapabilities returns the stored status while GetScannerCapabilities succeeds; a
  // mask of 0 ignores such failures.
  if (status == CINDRAL_SUCCESS && (caps_.unconverted.records & records) != 0) status = caps_.unconverted.status;
  if (status != CINDRAL_SUCCESS)
    LogPrintf(log_.get(), kLogError, "CindralScan:%s: returnValue != CINDRAL_SUCCESS %d", getter, int32_t(status));
  return status;
}

namespace {

// The getters call RefreshCapabilities in the argument list, so it has finished before this body
// runs. The record is passed as a reference to its pointer, so one allocated by that refresh is
// seen here. On failure `out` is untouched, and a null `out` yields just the status.
template <typename T>
CINDRAL_STATUS CopyOut(CINDRAL_STATUS status, const std::unique_ptr<T>& record, T* out) {
  if (status == CINDRAL_SUCCESS && out != nullptr) *out = *record;
  return status;
}

}  // namespace

CINDRAL_STATUS CindralScan::GetScannerCapabilities(SCANNER_CAPABILITIES* out) {
  if (caps_.fetched == 0) LogPrintf(log_.get(), kLogGeneral, "CindralScan:GetScannerCapabilities: we need caps from device");
  return CopyOut(RefreshCapabilities(false, "GetScannerCapabilities", CapabilityRecords::kScanner), caps_.scanner, out);
}

// The three feeder getters share one group, so a failed Adf step withholds all three records.
CINDRAL_STATUS CindralScan::GetAdfCapabilities(ADF_CAPABILITIES* out) {
  return CopyOut(RefreshCapabilities(false, "GetAdfCapabilities", CapabilityRecords::kFeeder), caps_.adf, out);
}

CINDRAL_STATUS CindralScan::GetAdf2Capabilities(ADF2_CAPABILITIES* out) {
  return CopyOut(RefreshCapabilities(false, "GetAdf2Capabilities", CapabilityRecords::kFeeder), caps_.adf2, out);
}

CINDRAL_STATUS CindralScan::GetAdf3Capabilities(ADF3_CAPABILITIES* out) {
  return CopyOut(RefreshCapabilities(false, "GetAdf3Capabilities", CapabilityRecords::kFeeder), caps_.adf3, out);
}

CINDRAL_STATUS CindralScan::GetControlPanelCapabilities(CONTROL_PANEL_CAPABILITIES* out) {
  CINDRAL_STATUS status = CopyOut(RefreshCapabilities(false, "GetControlPanelCapabilities", CapabilityRecords::kPanel), caps_.control_panel, out);
  // Logs the held record rather than the caller's copy, which may be null.
  if (status == CINDRAL_SUCCESS) LogControlPanel(*caps_.control_panel);
  return status;
}

// Asks for the scanner group because Base fills the compression record.
CINDRAL_STATUS CindralScan::GetCompressionCapabilities(COMPRESSION_CAPABILITIES* out) {
  return CopyOut(RefreshCapabilities(false, "GetCompressionCapabilities", CapabilityRecords::kScanner), caps_.compression, out);
}

// A view without transparency is not marked as a failure for this group: the caller gets a record
// with byHasXPA at 0.
CINDRAL_STATUS CindralScan::GetXPACapabilities(XPA_CAPABILITIES* out) {
  return CopyOut(RefreshCapabilities(false, "GetXPACapabilities", CapabilityRecords::kTransparency), caps_.xpa, out);
}

CINDRAL_STATUS CindralScan::GetXPA3Capabilities(XPA3_CAPABILITIES* out) {
  // Xpa sets the count to 2 once it meets a film or slide source, so 0 means none has been
  // converted and asks for a new fetch. A record that does not exist yet is left for
  // RefreshCapabilities to create.
  const bool refetch = caps_.xpa3 && caps_.xpa3->wNumTemplates == 0;
  return CopyOut(RefreshCapabilities(refetch, "GetXPA3Capabilities", CapabilityRecords::kTransparency), caps_.xpa3, out);
}

CINDRAL_STATUS CindralScan::GetXPA3HODCapabilities(uint32_t index, TEMPLATE_CAPABILITIES* out) {
  // Two templates are held; a host's number past them selects nothing.
  if (index >= caps_.templates.size()) return CINDRAL_INVALID_SCAN_PARAMETER;
  bool refetch = false;
  // A height of 0 in either template asks for a new fetch, not just in the one requested. The
  // pointer test guards records that are not allocated yet.
  for (const auto& record : caps_.templates) refetch |= record && record->dwMaximumHeight == 0;
  return CopyOut(RefreshCapabilities(refetch, "GetXPA3HODCapabilities", CapabilityRecords::kTransparency), caps_.templates[index], out);
}

CINDRAL_STATUS CindralScan::GetXPA3MediaCapabilities(uint32_t media, MEDIA_CAPABILITIES* out) {
  // Negative film is the film record, positive slides the slide record.
  size_t index = 0;
  if (media == MEDIA_NEGATIVE) index = 0;
  else if (media == MEDIA_POSITIVE) index = 1;
  else return CINDRAL_INVALID_SCAN_PARAMETER;
  bool refetch = false;
  // Either media record without a resolution asks for a new fetch, even if the other one is
  // wanted.
  for (const auto& record : caps_.media) refetch |= record && record->wMaximumXResolution == 0;
  return CopyOut(RefreshCapabilities(refetch, "GetXPA3MediaCapabilities", CapabilityRecords::kTransparency), caps_.media[index], out);
}

CINDRAL_STATUS CindralScan::GetResCapabilities(uint32_t scan_method, RES_CAPABILITIES* out) {
  if (scan_method >= caps_.resolutions.size()) return CINDRAL_INVALID_SCAN_PARAMETER;
  // The mask is 0 because Convert2x fills these records, so a failed scanner or feeder conversion
  // does not withhold them.
  return CopyOut(RefreshCapabilities(false, "GetResCapabilities", 0), caps_.resolutions[scan_method], out);
}

CINDRAL_STATUS CindralScan::GetSPFCapabilities(SPF_CAPABILITIES* out) {
  CINDRAL_STATUS status = RefreshCapabilities(false, "GetSPFCapabilities", 0);
  if (status != CINDRAL_SUCCESS) return status;
  // Tested after the refresh succeeded; without a file `out` is left unchanged.
  if (caps_.spf_file.is_null()) {
    LogPrintf(log_.get(), kLogGeneral, "CindralScan:GetSPFCapabilities: pd_spf_file.is_null() pSPFcaps->dwSPFsize %u",
              out != nullptr ? out->dwSPFsize : 0);
    return CINDRAL_NOT_SUPPORTED;
  }
  if (out != nullptr) {
    out->byEncrypted = caps_.spf_encryption != SPF_NOT_ENCRYPTED ? 1 : 0;
    // The length leaves out the terminating NUL, which GetSPFData can deliver as one byte more.
    out->dwSPFsize = static_cast<uint32_t>(caps_.spf_file.length());
    LogPrintf(log_.get(), kLogGeneral, "CindralScan:GetSPFCapabilities: got spf file pSPFcaps->dwSPFsize %u pd_spf_encryption %u",
              out->dwSPFsize, caps_.spf_encryption);
  }
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::GetSPFData(uint32_t size, uint8_t* buffer) {
  CINDRAL_STATUS status = RefreshCapabilities(false, "GetSPFData", 0);
  if (status != CINDRAL_SUCCESS) return status;
  if (caps_.spf_file.is_null()) {
    LogPrintf(log_.get(), kLogGeneral, "CindralScan:GetSPFData: pd_spf_file.is_null() dwSize %u", size);
    return CINDRAL_NOT_SUPPORTED;
  }
  if (buffer != nullptr) {
    // For a length of 100, a size of 101 or more copies the text with its NUL, and a size of 100
    // copies it without one. Bytes of a larger buffer past the NUL are not written.
    const size_t available = static_cast<size_t>(caps_.spf_file.length()) + 1;  // with its NUL
    std::memcpy(buffer, caps_.spf_file.c_str(), std::min<size_t>(size, available));
  }
  return CINDRAL_SUCCESS;
}
