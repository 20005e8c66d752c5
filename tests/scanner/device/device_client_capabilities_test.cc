// Capability conversion: device records in, COM records out, as tables of
// small devices: the unit rule, colour and grey lists, the reference mode,
// duplex, feeder, transparency, compression and the resolution records.
#include "fake_scan_service.h"

#include "scan/constants.h"
#include "scanlink/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

// One colour mode in short form. The tables fill it by position, so the member order matters: in
// {COLOR_MODE_SYCC, 24, 100, 600, 1} the last value is preview. The lists are only views, and
// copying a Mode does not copy their elements, so the arrays behind them must outlive every copy.
struct Mode {
  uint32_t type;
  uint32_t depth;
  int32_t min_res = 75, max_res = 600;
  int32_t preview = 0, dither = 0;
  std::initializer_list<uint32_t> grey = {};
  std::initializer_list<uint32_t> compression = {COMPRESSION_NONE};
  int32_t min_q = 0, max_q = 0;
};

// Extents are given as the last coordinate, one less than the size: the default 2549 by 3299 is
// expected back as 2550 by 3300 at 300 units per inch.
struct Source {
  uint32_t type;
  int32_t x_extent = 2549, y_extent = 3299;
  std::initializer_list<Mode> modes = {};
  int32_t online = 1, reverse = 0, end_of_page = 0;
};

template <class T>
void Fill(_VEK_Sequence<T>& seq, std::initializer_list<T> values) {
  // The length has to be set first, since the loop assigns to elements that must already exist.
  seq.set_length(static_cast<uint32_t>(values.size()));
  uint32_t i = 0;
  for (const T& v : values) seq[i++] = v;
}

ColorMode2 Make(const Mode& m) {
  ColorMode2 mode;
  mode.colorModeType(m.type);
  mode.bitDepth(m.depth);
  mode.previewSupported(m.preview);
  mode.rgbPixelOrder(1);
  mode.bwDither(m.dither);
  // One minimum and one maximum serve both axes, so a test built on Make cannot tell X from Y.
  mode.minimumXResolution(m.min_res);
  mode.minimumYResolution(m.min_res);
  mode.maximumXResolution(m.max_res);
  mode.maximumYResolution(m.max_res);
  Fill(mode.greyChannels(), m.grey);
  Fill(mode.compressionTypes(), m.compression);
  mode.minCompressionQFactor(m.min_q);
  mode.maxCompressionQFactor(m.max_q);
  return mode;
}

// Builds a whole device record from the short forms. The default model name has 19 characters,
// three more than the 16 that the COM records hold, so a test on it also checks the cut. The front
// panel entries and the vendor are both 3, which the base record test expects back.
ScanCapabilities2 Device(std::initializer_list<Source> sources, uint32_t coordinates = COORDINATES_300,
                         const char* model = "Model 1234567890XYZ") {
  ScanCapabilities2 caps;
  caps.modelId(_Cindral_String(model));
  caps.coordinates(coordinates);
  caps.maxFrontPanelEntries(3);
  caps.scanVendor(3);
  caps.inputSources().set_length(static_cast<uint32_t>(sources.size()));
  uint32_t i = 0;
  for (const Source& s : sources) {
    InputSource2& out = caps.inputSources()[i++];
    out.inputSourceType(s.type);
    out.xExtent(s.x_extent);
    out.yExtent(s.y_extent);
    out.online(s.online);
    out.adfReverseOrder(s.reverse);
    out.detectEndOfPage(s.end_of_page);
    out.colorModes().set_length(static_cast<uint32_t>(s.modes.size()));
    uint32_t j = 0;
    for (const Mode& m : s.modes) out.colorModes()[j++] = Make(m);
  }
  return caps;
}

// The same device for the first scan interface.
ScanCapabilities FirstGeneration(const ScanCapabilities2& caps) {
  // Only what is copied here reaches the first generation converter. Compression types and levels,
  // the pixel order, the minimum Y resolution, reverse order and end-of-page detection are
  // dropped, so no first generation test can expect values from them.
  ScanCapabilities out;
  out.modelId(caps.modelId());
  out.coordinates(caps.coordinates());
  out.maxFrontPanelEntries(caps.maxFrontPanelEntries());
  out.scanVendor(caps.scanVendor());
  out.inputSources().set_length(caps.inputSources().length());
  for (uint32_t i = 0; i < caps.inputSources().length(); ++i) {
    const InputSource2& s = caps.inputSources()[i];
    InputSource& d = out.inputSources()[i];
    d.cleanWindow().xExtent(s.xExtent());
    d.cleanWindow().yExtent(s.yExtent());
    d.online(s.online());
    d.inputSourceType(s.inputSourceType());
    d.colorModes().set_length(s.colorModes().length());
    for (uint32_t j = 0; j < s.colorModes().length(); ++j) {
      const ColorMode2& m = s.colorModes()[j];
      ColorMode& c = d.colorModes()[j];
      c.colorModeType(m.colorModeType());
      c.bitDepth(m.bitDepth());
      c.previewSupported(m.previewSupported());
      c.bwDither(m.bwDither());
      c.greyChannels(m.greyChannels());
      c.xResolution().minimum(m.minimumXResolution());
      c.xResolution().maximum(m.maximumXResolution());
      c.yResolution().maximum(m.maximumYResolution());
    }
  }
  return out;
}

// A client with its records allocated and zeroed, as Connect leaves them
// for a device whose records no conversion fills.
std::unique_ptr<CindralScan> Client() {
  // The fake service is handed over to the client and answers in place of the device at this
  // address. Tests and table rows take a new client each, so records filled by one conversion
  // cannot satisfy the checks of another.
  auto c = std::make_unique<CindralScan>("\\name:127.0.0.1", T_IP);
  EXPECT_EQ(c->Connect(std::make_unique<FakeScanService>(FakeDevice())), CINDRAL_SUCCESS);
  return c;
}

// Has preview set and a maximum of 1200, so a test can see whether options and resolutions were
// wrongly taken from sRGB instead of the reference mode.
const Mode kSrgb24{COLOR_MODE_SRGB, 24, 75, 1200, 1, 0, {}, {COMPRESSION_NONE, COMPRESSION_JPEG}, 1, 5};
// The minimum of 100 differs from the 75 of the other modes here, which marks values that come
// from the sYCC mode.
const Mode kSycc24{COLOR_MODE_SYCC, 24, 100, 600, 1};
const Mode kSrgb48{COLOR_MODE_SRGB, 48, 75, 2400};
const Mode kGrey8{COLOR_MODE_GREY, 8, 75, 600, 0, 0, {GREY_CHANNEL_RED, GREY_CHANNEL_NTSC}};
const Mode kGrey16{COLOR_MODE_GREY, 16};
const Mode kBwDither{COLOR_MODE_GREY, 1, 75, 600, 0, 1};

// Widths come out in 300ths of an inch, as (extent + 1) * 300 / unit: 2549 at 300 gives 2550, 2549
// at 600 gives 1275, and 99 at 1200 gives 25. Resolutions and the preview option come from a
// single reference mode, 24-bit sYCC for colour or 8-bit grey when there is no colour, and not
// from the widest mode listed.
TEST(Capabilities, BaseRecordFromThePlaten) {
  struct Row {
    const char* name;
    ScanCapabilities2 device;
    bool first_generation;
    uint32_t max_width, max_height, units, modes, options;
    uint16_t max_x, min_res, grey_channels;
    uint8_t colour[3], grey[3];
  };
  // Colour depths are stored per channel and once each: 24, 24 and 48 bits give {8, 16}. With sRGB
  // 24 alone the reference stays empty, so both resolutions are 0 and PREVIEW is missing although
  // that mode has it. Grey depths 16 and 8 come out as {8, 16} from the second generation
  // converter but in device order from the first.
  const Row rows[] = {
      {"unit rule at 300", Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kSycc24}}}), false, 2550, 3300, 300, COLOR,
       PIXEL_COORDINATES | PREVIEW, 600, 100, 0, {8}, {}},
      {"unit rule at 600", Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kSycc24}}}, COORDINATES_600), false, 1275, 1650,
       600, COLOR, PIXEL_COORDINATES | PREVIEW, 600, 100, 0, {8}, {}},
      {"colour list and the sYCC reference", Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kSrgb24, kSycc24, kSrgb48}}}),
       false, 2550, 3300, 300, COLOR, PIXEL_COORDINATES | PREVIEW, 600, 100, 0, {8, 16}, {}},
      {"no sYCC 24: an empty reference", Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kSrgb24}}}), false, 2550, 3300, 300,
       COLOR, PIXEL_COORDINATES, 0, 0, 0, {8}, {}},
      {"grey only: the grey reference, NTSC wins", Device({{INPUT_SOURCE_PLATEN, 99, 99, {kGrey8}}}, COORDINATES_1200),
       false, 25, 25, 1200, GREYSCALE, PIXEL_COORDINATES, 600, 75, T_GREY_NTSC, {}, {8}},
      {"grey 16 then 8 kept in order", Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kGrey16, kGrey8}}}), false, 2550, 3300,
       300, GREYSCALE, PIXEL_COORDINATES, 600, 75, T_GREY_NTSC, {}, {8, 16}},
      {"first generation keeps them as listed", Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kGrey16, kGrey8}}}), true,
       2550, 3300, 300, GREYSCALE, PIXEL_COORDINATES, 600, 75, T_GREY_NTSC, {}, {16, 8}},
      {"dithered black and white marks S3L", Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kGrey8, kBwDither}}}), false,
       2550, 3300, 300, GREYSCALE | BW | COLOR_S3L, PIXEL_COORDINATES, 600, 75, T_GREY_NTSC, {}, {1, 8}},
      {"feeder only: nothing converted", Device({{INPUT_SOURCE_ADF_SIMPLEX, 2549, 3299, {kSycc24}}}), false, 0, 0, 300,
       0, PIXEL_COORDINATES, 0, 0, 0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto client = Client();
    const CINDRAL_STATUS status = row.first_generation ? client->ConvertCapabilitiesTicket(FirstGeneration(row.device))
                                                       : client->ConvertCapabilitiesTicket2(row.device);
    EXPECT_EQ(status, CINDRAL_SUCCESS);
    const SCANNER_CAPABILITIES& caps = *client->Records().scanner;
    EXPECT_EQ(caps.dwMaximumWidth, row.max_width);
    EXPECT_EQ(caps.dwMaximumHeight, row.max_height);
    // The device's own unit is kept beside the scaled sizes: 600 stays 600 here while the width
    // was halved to 1275.
    EXPECT_EQ(client->Records().pixel_units, int32_t(row.units));
    EXPECT_EQ(caps.dwScanModesSupported, row.modes);
    EXPECT_EQ(caps.dwScanOptionsSupported, row.options);
    EXPECT_EQ(caps.wMaximumXResolution, row.max_x);
    EXPECT_EQ(caps.wOpticalResolution, row.max_x);
    EXPECT_EQ(caps.wMinimumResolution, row.min_res);
    EXPECT_EQ(caps.wGreyChannelsSupported, row.grey_channels);
    EXPECT_EQ(caps.wPaperPath, 0);
    // All three entries are compared, so the zeros after the listed depths are checked too and an
    // extra depth would fail.
    EXPECT_EQ(std::memcmp(caps.byColorBitsPerChannel, row.colour, 3), 0);
    EXPECT_EQ(std::memcmp(caps.byGreyBitsPerChannel, row.grey, 3), 0);
    // The length is given explicitly because the name fills all 16 bytes and leaves no room for a
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(caps.byModelNumber), 16), "Model 1234567890");
    EXPECT_EQ(caps.dwGammaEntriesPerChannel, 256u);
    EXPECT_EQ(client->Records().vendor, 3u);
    EXPECT_EQ(client->Records().control_panel->dwDestinationListEntries, 3u);
    EXPECT_EQ(client->Records().control_panel->dwSupportedCodePages[0], 1252u);
  }
}

// Having no platen is not an error, as the feeder-only row above shows, but a platen that is
// present must offer a usable mode. Grey 16 is refused alone, though it is accepted beside grey 8.
TEST(Capabilities, RefusedDevices) {
  auto client = Client();
  EXPECT_EQ(client->ConvertCapabilitiesTicket2(Device({{INPUT_SOURCE_PLATEN, 9, 9, {kSycc24}}}, 1, "")),
            CINDRAL_INVALID_SCAN_PARAMETER);
  // Has to be read before the next conversion on the same client, which could fill the record. An
  // extent of 9 would have left a nonzero width, so 0 shows that the refusal came first.
  EXPECT_EQ(client->Records().scanner->dwMaximumWidth, 0u);  // nothing converted
  // A platen with neither colour nor 8-bit grey.
  EXPECT_EQ(client->ConvertCapabilitiesTicket2(Device({{INPUT_SOURCE_PLATEN, 9, 9, {kGrey16}}})),
            CINDRAL_INVALID_SCAN_PARAMETER);
}

// One conversion fills three generations of feeder record from the same simplex source, and the
// duplex source adds its own extents and the duplex option. The checks are spread over adf, adf2
// and adf3 to show that they agree.
TEST(Capabilities, FeederRecords) {
  auto client = Client();
  const Mode grey4{COLOR_MODE_GREY, 4};
  ASSERT_EQ(client->ConvertCapabilitiesTicket2(
                Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kSycc24}},
                        {INPUT_SOURCE_ADF_SIMPLEX, 2549, 4199, {grey4, kBwDither}, 1, 1, 1},
                        {INPUT_SOURCE_ADF_DUPLEX, 2549, 4199, {kSycc24}, 1}})),
            CINDRAL_SUCCESS);
  const ADF_CAPABILITIES& adf = *client->Records().adf;
  const ADF2_CAPABILITIES& adf2 = *client->Records().adf2;
  const ADF3_CAPABILITIES& adf3 = *client->Records().adf3;
  EXPECT_EQ(adf.byHasADF, 1);
  EXPECT_EQ(adf3.byHasADF, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(adf2.byModelNumber), 16), "Model 1234567890");
  EXPECT_EQ(adf.dwMaximumHeight, 4200u);
  // Any grey depth but 1 is greyscale on the feeder; dither is an option there.
  EXPECT_EQ(adf.dwScanModesSupported, GREYSCALE | BW);
  // On the platen the same dithered mode is reported as COLOR_S3L among the scan modes, with no
  // dither option.
  EXPECT_EQ(adf2.dwScanOptionsSupported, PIXEL_COORDINATES | BW_DITHER);
  EXPECT_EQ(adf3.byGreyBitsPerChannel[0], 1);  // swapped below the 4
  EXPECT_EQ(adf3.byGreyBitsPerChannel[1], 4);
  EXPECT_EQ(adf.wMaximumXResolution, 600);
  EXPECT_EQ(adf3.dwADFOptionsSupported, T_ADF_DUPLEX | 0x10u | T_ADF_MULTIPAGE_FLOW);
  EXPECT_EQ(adf2.dwADFOptionsSupported, adf3.dwADFOptionsSupported);
  EXPECT_EQ(adf3.byADFReverseOrder, 1);
  EXPECT_EQ(adf2.byADFCanDetectEndOfPage, 1);
  // Duplex extents stay in device units.
  EXPECT_EQ(adf2.dwDuplexMaximumWidth, 2550u);
  EXPECT_EQ(adf3.dwDuplexMaximumHeight, 4200u);
  EXPECT_EQ(client->Records().xpa->byHasXPA, 0);

  // The first generation's feeder: grey 1 adds nothing, other kinds are black and white.
  auto first = Client();
  // Neither grey nor one of the colour types the platen looks for, so it is the mode that brings
  // BW into the result below, while kGrey8 brings GREYSCALE.
  const Mode other{COLOR_MODE_ADOBE_RGB, 24, 75, 600, 0, 1};
  ASSERT_EQ(first->ConvertCapabilitiesTicket(FirstGeneration(Device(
                {{INPUT_SOURCE_PLATEN, 2549, 3299, {kSycc24}}, {INPUT_SOURCE_ADF_SIMPLEX, 2549, 4199, {kBwDither, other, kGrey8}}}))),
            CINDRAL_SUCCESS);
  EXPECT_EQ(first->Records().adf->dwScanModesSupported, BW | GREYSCALE);
  EXPECT_EQ(first->Records().adf->dwScanOptionsSupported, PIXEL_COORDINATES | BW_DITHER);
}

TEST(Capabilities, TransparencyRecords) {
  // The sixth value is the dither flag, set on no other mode of this device. The slide record is
  // expected to offer IR in return.
  const Mode slide_ir{COLOR_MODE_SRGB, 24, 150, 2400, 0, 1};
  // Listed ahead of slide_ir but with half its maximum resolution, so taking the first mode
  // instead of the widest would give 1200.
  const Mode slide_small{COLOR_MODE_SRGB, 48, 150, 1200};
  const Mode film_grey{COLOR_MODE_GREY, 8, 200, 1200};
  const auto device = Device({{INPUT_SOURCE_PLATEN, 2549, 3299, {kSycc24}},
                              {INPUT_SOURCE_TMA_SLIDE, 599, 899, {slide_small, slide_ir}},
                              {INPUT_SOURCE_TMA_FILM, 299, 1199, {film_grey}}});
  auto client = Client();
  ASSERT_EQ(client->ConvertCapabilitiesTicket2(device), CINDRAL_SUCCESS);
  const XPA_CAPABILITIES& xpa = *client->Records().xpa;
  const XPA3_CAPABILITIES& xpa3 = *client->Records().xpa3;
  EXPECT_EQ(xpa.byHasXPA, 1);
  EXPECT_EQ(xpa3.byCanDetectTemplate, 1);
  EXPECT_EQ(xpa3.wNumTemplates, 2);
  // Film is at index 0 and slides at 1 whatever the device order, which here lists the slide
  // source first.
  const TEMPLATE_CAPABILITIES& film = *client->Records().templates[0];
  const TEMPLATE_CAPABILITIES& slide = *client->Records().templates[1];
  EXPECT_EQ(film.byDefaultMediaType, 3);
  EXPECT_EQ(film.wTemplateType, 2);
  EXPECT_EQ(slide.byDefaultMediaType, 2);
  EXPECT_EQ(slide.dwMaximumWidth, 600u);
  // Film gives 1199 + 1 = 1200 against 900 for slides, although the slide area is the wider one.
  EXPECT_EQ(xpa.dwMaximumHeight, 1200u);  // the larger of the two
  const MEDIA_CAPABILITIES& slide_media = *client->Records().media[1];
  EXPECT_EQ(slide_media.wMaximumXResolution, 2400);  // the widest colour mode
  EXPECT_EQ(slide_media.wMinimumResolution, 300);    // 150 is raised
  // The adapter's minimum is 300 as well, though both sources go lower: 150 for slides and 200 for
  // film.
  EXPECT_EQ(xpa.wMinimumResolution, 300);
  EXPECT_EQ(slide_media.dwScanOptionsSupported, PIXEL_COORDINATES | IR);
  // Colour depths keep the order of the device's modes, 48 / 3 = 16 and then 24 / 3 = 8. They are
  // not sorted as the grey depths are.
  EXPECT_EQ(slide_media.byColorBitsPerChannel[0], 16);
  EXPECT_EQ(slide_media.byColorBitsPerChannel[1], 8);
  const MEDIA_CAPABILITIES& film_media = *client->Records().media[0];
  EXPECT_EQ(film_media.dwScanModesSupported, GREYSCALE);
  EXPECT_EQ(film_media.wMaximumXResolution, 1200);

  // The getters select film for negatives and slides for positives (from the
  // records converted: the scanner record is filled, so nothing is fetched).
  MEDIA_CAPABILITIES out{};
  // The two maximum resolutions differ, 1200 for film and 2400 for slides, so each answer shows
  // which record was copied out.
  EXPECT_EQ(client->GetXPA3MediaCapabilities(MEDIA_NEGATIVE, &out), CINDRAL_SUCCESS);
  EXPECT_EQ(out.wMaximumXResolution, 1200);
  EXPECT_EQ(client->GetXPA3MediaCapabilities(MEDIA_POSITIVE, &out), CINDRAL_SUCCESS);
  EXPECT_EQ(out.wMaximumXResolution, 2400);
  EXPECT_EQ(client->GetXPA3MediaCapabilities(1, &out), CINDRAL_INVALID_SCAN_PARAMETER);
  TEMPLATE_CAPABILITIES templ{};
  // Two templates exist, at indexes 0 and 1, so 2 is the first index out of range; in the same way
  // 4 is the first past the four resolution records.
  EXPECT_EQ(client->GetXPA3HODCapabilities(2, &templ), CINDRAL_INVALID_SCAN_PARAMETER);
  RES_CAPABILITIES res{};
  EXPECT_EQ(client->GetResCapabilities(4, &res), CINDRAL_INVALID_SCAN_PARAMETER);

  // The first generation never has a transparency adapter.
  auto first = Client();
  // FirstGeneration passes the slide and film sources on, so the zero flags below come from the
  // converter and not from a device without them.
  first->ConvertCapabilitiesTicket(FirstGeneration(device));
  EXPECT_EQ(first->Records().xpa->byHasXPA, 0);
  EXPECT_EQ(first->Records().xpa3->byHasXPA, 0);
}

// Levels come from the sRGB mode when it has JPEG, even if another mode offers it too, and from
// grey when only grey does. Without JPEG, the default type and both levels are 0. JPEG is excluded
// for greyscale unless the grey mode itself lists it.
TEST(Capabilities, Compression) {
  struct Row {
    const char* name;
    std::initializer_list<Mode> modes;
    uint32_t types, default_type, minimum, maximum, exclude_grey;
  };
  // Each JPEG mode has its own level range, 1 to 5 for sRGB, 2 to 9 here and 3 to 4 for sYCC, so
  // the expected numbers tell which mode supplied them.
  const Mode grey_jpeg{COLOR_MODE_GREY, 8, 75, 600, 0, 0, {}, {COMPRESSION_JPEG}, 2, 9};
  const Mode sycc_jpeg{COLOR_MODE_SYCC, 24, 75, 600, 0, 0, {}, {COMPRESSION_JPEG}, 3, 4};
  const Row rows[] = {
      {"sRGB JPEG, grey without", {kSrgb24, kGrey8}, T_COMPRESSION_NONE | T_COMPRESSION_JPEG, T_COMPRESSION_JPEG, 1, 5,
       T_COMPRESSION_JPEG},
      {"sRGB levels win over sYCC", {kSrgb24, sycc_jpeg}, T_COMPRESSION_NONE | T_COMPRESSION_JPEG, T_COMPRESSION_JPEG, 1,
       5, T_COMPRESSION_JPEG},
      {"grey JPEG allows grey", {kSrgb24, grey_jpeg}, T_COMPRESSION_NONE | T_COMPRESSION_JPEG, T_COMPRESSION_JPEG, 1, 5,
       0},
      {"JPEG only for grey", {kSycc24, grey_jpeg}, T_COMPRESSION_NONE | T_COMPRESSION_JPEG, T_COMPRESSION_JPEG, 2, 9, 0},
      {"no JPEG", {kSycc24}, T_COMPRESSION_NONE, 0, 0, 0, T_COMPRESSION_JPEG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto client = Client();
    ScanCapabilities2 device = Device({});
    // The source is filled by hand with a type and modes only. Extents and the online flag keep
    // the record's defaults, and the conversion must still succeed.
    device.inputSources().set_length(1);
    InputSource2& s = device.inputSources()[0];
    s.inputSourceType(INPUT_SOURCE_PLATEN);
    s.colorModes().set_length(static_cast<uint32_t>(row.modes.size()));
    uint32_t i = 0;
    for (const Mode& m : row.modes) s.colorModes()[i++] = Make(m);
    ASSERT_EQ(client->ConvertCapabilitiesTicket2(device), CINDRAL_SUCCESS);
    const COMPRESSION_CAPABILITIES& c = *client->Records().compression;
    EXPECT_EQ(c.dwTypesOfCompression, row.types);
    EXPECT_EQ(c.dwDefaultCompressionType, row.default_type);
    EXPECT_EQ(c.dwJPEGLevelMinimum, row.minimum);
    EXPECT_EQ(c.dwJPEGLevelMaximum, row.maximum);
    EXPECT_EQ(c.dwExcludeGreyscaleCompressionTypes, row.exclude_grey);
    // Holds for each row, with or without JPEG on the device.
    EXPECT_EQ(c.dwExcludeBWCompressionTypes, T_COMPRESSION_JPEG);
    EXPECT_EQ(c.dwCompressionLongevity, 1u);
  }
}

// Quantizations with multiplier 1, as on the platen, are expected in the continuous list, and the
// feeder's, with 2 and 4, in the discrete one. A record that receives entries stops being legacy.
TEST(Capabilities, ResolutionRecordsFromTheExtendedCapabilities) {
  ScanCapabilities2x caps;
  caps.inputSources().set_length(3);
  caps.inputSources()[0].inputSourceType(INPUT_SOURCE_PLATEN);
  auto& platen = caps.inputSources()[0].quantization();
  platen.set_length(35);
  for (uint32_t i = 0; i < 35; ++i) {
    Quantization q;
    q.colorModeType(COLOR_MODE_SRGB);
    q.bitDepth(24);
    // A different minimum for each entry shows which ones are kept when the list is full: the
    // first stays 75, where keeping the last 31 of 35 would start at 79.
    q.minQuantRes(int32_t(75 + i));
    q.maxQuantRes(1200);
    q.NumCCD(3);
    q.Multiplier(1);
    platen[i] = q;
  }
  caps.inputSources()[1].inputSourceType(INPUT_SOURCE_ADF_DUPLEX);
  auto& feeder = caps.inputSources()[1].quantization();
  feeder.set_length(3);
  feeder[0].colorModeType(COLOR_MODE_GREY);
  feeder[0].bitDepth(1);
  feeder[0].Multiplier(2);
  feeder[0].minQuantRes(300);
  feeder[0].maxQuantRes(600);
  feeder[1].colorModeType(COLOR_MODE_ADOBE_RGB);  // skipped
  feeder[2].colorModeType(COLOR_MODE_GREY);
  feeder[2].bitDepth(8);
  feeder[2].Multiplier(4);
  caps.inputSources()[2].inputSourceType(INPUT_SOURCE_TMA_FILM);

  auto client = Client();  // legacy resolution records, as a device without Scan2Ex gets
  for (uint32_t m = 0; m < 4; ++m) ASSERT_EQ(client->Records().resolutions[m]->dwUseLegacyValues, 1u);
  ASSERT_EQ(client->ConvertCapabilities2xTicket(caps), CINDRAL_SUCCESS);
  const RES_CAPABILITIES& flatbed = *client->Records().resolutions[0];
  EXPECT_EQ(flatbed.dwUseLegacyValues, 0u);
  EXPECT_EQ(flatbed.wContinuousCount, kMaxContinuousResolutions);  // 35 offered, 31 fit
  EXPECT_EQ(flatbed.wDiscreteCount, 0);
  const CONTINUOUS_RESOLUTION2& first = flatbed.Continuous[0];
  // The single minimum and maximum pair of the quantization is written twice, filling all four
  // values.
  EXPECT_EQ(first.wResolution[0], 75);
  EXPECT_EQ(first.wResolution[1], 1200);
  EXPECT_EQ(first.wResolution[2], 75);
  EXPECT_EQ(first.wResolution[3], 1200);
  EXPECT_EQ(first.byNumCCDs, 3);
  EXPECT_EQ(first.byNativeResolution, 1);
  EXPECT_EQ(first.byScanModes, T_COLOR);
  // The depth is stored here as the device gives it, 24, and not divided by three as in the
  // scanner record.
  EXPECT_EQ(first.byBitsPerChannel[0], 24);
  const RES_CAPABILITIES& adf = *client->Records().resolutions[1];
  // Three quantizations were offered. The skipped one leaves no gap, so feeder[2] becomes
  // Discrete[1].
  EXPECT_EQ(adf.wDiscreteCount, 2);
  EXPECT_EQ(adf.Discrete[0].sMultiplier, 2);
  // A grey mode of depth 1 counts as black and white, and one of depth 8 as greyscale.
  EXPECT_EQ(adf.Discrete[0].byScanModes, T_BW);
  EXPECT_EQ(adf.Discrete[1].byScanModes, T_GREYSCALE);
  // A source without quantizations leaves its record legacy.
  EXPECT_EQ(client->Records().resolutions[3]->dwUseLegacyValues, 1u);
  // No source in this device belongs to this record, so it keeps the legacy flag that Connect gave
  // it.
  EXPECT_EQ(client->Records().resolutions[2]->dwUseLegacyValues, 1u);
}

}  // namespace
