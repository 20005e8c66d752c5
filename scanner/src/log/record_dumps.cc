// The record dumps: each record is printed from a table of {label, field,
// format}, with flag words and enumerations named from tables of
// {value, name}. Counts and texts from the device are bounded by the record.
#include "log/log.h"

#include "scanlink/values.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vector>

namespace {

// One entry serves two readings: AppendFlags tests `value` as a bit mask, AppendName compares it
// whole. kScanModeNames and kGreyChannelNames are used both ways.
struct Name {
  uint32_t value;
  const char* name;
};

// An enumeration's names; `otherwise` names every value not listed (null:
// such a value is an unknown type).
struct Names {
  // The span borrows its array, so the array must outlive this object; the tables below have
  // static storage for that reason.
  std::span<const Name> names;
  const char* otherwise = nullptr;
};

// Selects the branch of AppendValue that turns a field's bytes into text. The numeric, flag and
// enumeration formats read the field through ReadUnsigned or ReadSigned, while kText and kDepths
// walk it byte by byte.
enum class Format {
  kNumber,         // unsigned decimal
  kSigned,         // signed decimal
  kBool,           // TRUE or FALSE
  kText,           // NUL-padded text
  kDepths,         // the non-zero bytes, at most eight
  kFlags,          // the names of the set bits
  kEnum,           // the value's name
  kMagnification,  // hundredths of a percent, "none" for 0
};

// Where a value lives in its record.
struct Place {
  // The size is more than a bound: for numbers it picks the width that ReadUnsigned loads, and for
  // texts and depths it is the number of bytes that may be visited.
  size_t offset = 0;
  size_t size = 0;
};

// One output line, described without reference to a record type: offsets are relative to whatever
// base address AppendFields receives. A table must therefore be used with the record type its
// places were taken from.
struct Field {
  const char* label;
  Place place;
  Format format;
  // Required for kFlags and kEnum, whose branches dereference it; the other formats ignore it.
  const Names* names = nullptr;
  // The line is shown only when this field has one of the mask's bits.
  Place when{};
  // Zero means the line is shown unconditionally, and `when` is then never read.
  uint32_t when_mask = 0;
};

// Takes offset and width from the record's own declaration, so a member that moves or changes
// width is followed without editing the tables. The format still has to suit the new type.
#define PLACE(Record, member) Place{offsetof(Record, member), sizeof(Record::member)}

// The order of a table is the order in which AppendFlags prints its names, so rearranging rows
// changes the log text.
constexpr Name kScanModeNames[] = {{COLOR, "COLOR"}, {GREYSCALE, "GREYSCALE"}, {BW, "BW"},
                                   {COLOR_S3L, "COLOR_S3L"}, {COLOR_S3L_RAW, "COLOR_S3L_RAW"}};
// Used for the byScanModes member of a discrete resolution entry; the scan mode fields of the
// larger records go through kScanModeNames.
constexpr Name kEntryModeNames[] = {{T_COLOR, "T_COLOR"}, {T_GREYSCALE, "T_GREYSCALE"}, {T_BW, "T_BW"},
                                    {T_COLOR_S3L, "T_COLOR_S3L"}, {T_COLOR_S3L_RAW, "T_COLOR_S3L_RAW"}};
// This table also drives AppendOptionLines, which prints a line per matching row. An option bit
// that is missing here appears there neither by name nor with its values.
constexpr Name kScanOptionNames[] = {
    {PREVIEW, "PREVIEW"},
    {PIXEL_COORDINATES, "pixel coordinates"},
    {QUALITY, "QUALITY"},
    {BW_DITHER, "BW_DITHER"},
    {IR, "IR"},
    {DEWARP, "DEWARP"},
    {T_HW_ROTATE_90, "T_HW_ROTATE_90"},
    {T_HW_ROTATE_270, "T_HW_ROTATE_270"},
    {T_BW_THRESHOLD, "T_BW_THRESHOLD"},
    {T_HW_ROTATE_AUTO, "T_HW_ROTATE_AUTO"},
    {T_TONEMAP_PARAMETERS, "T_TONEMAP_PARAMETERS"},
    {T_NOISE_REMOVAL, "T_NOISE_REMOVAL"},
    {T_SHARPSMOOTH, "T_SHARPSMOOTH"},
    {T_CONTENT_TYPE, "T_CONTENT_TYPE"},
    {T_PAGECOORDINATES, "T_PAGECOORDINATES"},
};
constexpr Name kGreyChannelNames[] = {
    {T_GREY_RED, "red"},        {T_GREY_GREEN, "green"},   {T_GREY_BLUE, "blue"},
    {T_GREY_NTSC, "NTSC grey"}, {T_GREY_CCD, "grey CCD"}, {T_GREY_CCD_EMULATION, "grey CCD emulation"},
};
constexpr Name kPixelOrderNames[] = {{RGB, "RGB"},       {BGR, "BGR"},        {RGBABC, "RGBABC"},
                                     {BGRABC, "BGRABC"}, {RGB_VORLAK, "RGB_VORLAK"}, {BGR_VORLAK, "BGR_VORLAK"}};
// One row is enough because kPixelPackings names any other value "planar"; kPaperPaths does the
// same with "scroll-fed".
constexpr Name kPixelPackingNames[] = {{PIXEL_PACKING_PACKED, "packed"}};
constexpr Name kPaperPathNames[] = {{PAPER_PATH_FLATBED, "flatbed"}};
constexpr Name kADFTypeNames[] = {{ADF_TYPE_FLATBED, "Platen/Flatbed"}, {ADF_TYPE_SCROLL_FED, "Scroll Fed"}};
constexpr Name kScanMethodNames[] = {{SCAN_METHOD_FLATBED, "flatbed"},
                                     {SCAN_METHOD_FEEDER, "feeder"},
                                     {SCAN_METHOD_XPA_POSITIVE, "transparency positive"},
                                     {SCAN_METHOD_XPA_NEGATIVE, "transparency negative"}};
constexpr Name kFeedEdgeNames[] = {{FEED_EDGE_TOP, "top edge"},
                                   {FEED_EDGE_LEFT, "left edge"},
                                   {FEED_EDGE_BOTTOM, "bottom edge"},
                                   {FEED_EDGE_RIGHT, "right edge"}};
constexpr Name kContentTypeNames[] = {
    {T_CONTENT_ANY, "T_CONTENT_ANY"}, {T_CONTENT_PHOTO, "T_CONTENT_PHOTO"}, {T_CONTENT_DOCUMENT, "T_CONTENT_DOCUMENT"}};
constexpr Name kADFOptionNames[] = {
    {T_ADF_DUPLEX, "T_ADF_DUPLEX"},
    {T_ADF_SINGLEPAGE_FLOW, "single-page flow"},
    {T_ADF_MULTIPAGE_FLOW, "T_ADF_MULTIPAGE_FLOW"},
    {T_ADF_FAST_DUPLEX, "fast duplex mode"},
    {T_ADF_FLIP_DUPLEX_PAGE, "flip duplex page data"},
    {T_ADF_FLIP_DUPLEX_PAGE_SHORT_SIDE, "flip duplex page data on the short side"},
    {T_ADF_DPD_LENGTH, "T_ADF_DPD_LENGTH"},
    {T_ADF_DPD_THICKNESS, "T_ADF_DPD_THICKNESS"},
    {T_ADF_LONGPAGE_MODE, "T_ADF_LONGPAGE_MODE"},
    {T_ADF_BLACK_BACKGROUND, "T_ADF_BLACK_BACKGROUND"},
    {T_ADF_DUPLEX_TABLET_LAYOUT, "T_ADF_DUPLEX_TABLET_LAYOUT"},
    {T_ADF_OVERSCAN, "T_ADF_OVERSCAN"},
};
constexpr Name kToggleTypeNames[] = {{T_STATE_CHANGEABLE, "T_STATE_CHANGEABLE"}, {T_SW_CONTROL, "T_SW_CONTROL"}};
constexpr Name kTemplateTypeNames[] = {{TEMPLATE_NONE, "none"},
                                       {TEMPLATE_MOUNTED, "TEMPLATE_MOUNTED"},
                                       {TEMPLATE_STRIP, "TEMPLATE_STRIP"},
                                       {TEMPLATE_LARGE_FORMAT, "TEMPLATE_LARGE_FORMAT"},
                                       {TEMPLATE_LID_MOUNTED, "TEMPLATE_LID_MOUNTED"},
                                       {TEMPLATE_LID_STRIP, "TEMPLATE_LID_STRIP"}};
constexpr Name kMediaTypeNames[] = {{MEDIA_POSITIVE, "positive"}, {MEDIA_NEGATIVE, "negative"}};

// Fields keep pointers to these objects, so they need static storage. Those with no second
// argument report an unlisted enumeration value as an unknown type.
const Names kScanModes{kScanModeNames};
const Names kEntryModes{kEntryModeNames};
const Names kScanOptions{kScanOptionNames};
const Names kGreyChannels{kGreyChannelNames};
const Names kPixelOrders{kPixelOrderNames};
const Names kPixelPackings{kPixelPackingNames, "planar"};
const Names kPaperPaths{kPaperPathNames, "scroll-fed"};
const Names kADFTypes{kADFTypeNames};
const Names kScanMethods{kScanMethodNames};
const Names kFeedEdges{kFeedEdgeNames};
const Names kContentTypes{kContentTypeNames};
const Names kADFOptions{kADFOptionNames};
const Names kToggleTypes{kToggleTypeNames};
const Names kTemplateTypes{kTemplateTypeNames};
const Names kMediaTypes{kMediaTypeNames};

// Loads 1, 2 or 4 bytes in the machine's own byte order and widens them to 32 bits. Any size other
// than 1 or 2 takes the four-byte branch, so a place passed here must cover at least four bytes in
// that case.
uint32_t ReadUnsigned(const uint8_t* record, Place place) {
  switch (place.size) {
    case 1:
      return record[place.offset];
    case 2: {
      uint16_t value;
      // Copied rather than read through a cast pointer, which keeps the load valid whatever the
      // alignment of the offset.
      std::memcpy(&value, record + place.offset, sizeof value);
      return value;
    }
    default: {
      uint32_t value;
      std::memcpy(&value, record + place.offset, sizeof value);
      return value;
    }
  }
}

// Narrows back to the field's width before widening, so the sign bit is taken from the right
// place. A one-byte 0xFE arrives as 254 and leaves as -2; without the cast it would print 254.
int32_t ReadSigned(const uint8_t* record, Place place) {
  const uint32_t value = ReadUnsigned(record, place);
  if (place.size == 1) return static_cast<int8_t>(value);
  if (place.size == 2) return static_cast<int16_t>(value);
  return static_cast<int32_t>(value);
}

// Needs the whole value to match, and the first matching row wins. With no fallback name, an
// unlisted 0x1F prints "unknown type: 0x1f".
void AppendName(std::string& text, uint32_t value, const Names& names) {
  for (const Name& name : names.names)
    if (name.value == value) {
      text += name.name;
      return;
    }
  if (names.otherwise != nullptr) {
    text += names.otherwise;
  } else {
    text.append("unknown type: 0x").append(HexText(value));
  }
}

// The first name bare, each further one after "| ".
void AppendFlags(std::string& text, uint32_t value, const Names& names) {
  // When just the COLOR and BW rows of the scan mode table match, the result is "COLOR| BW". Bits
  // without a row are left out silently, and a word with no named bit adds nothing after its
  // label.
  bool first = true;
  for (const Name& name : names.names) {
    if ((value & name.value) == 0) continue;
    if (!first) text += "| ";
    text += name.name;
    first = false;
  }
}

// Adds the value alone; the label and the line end belong to the caller. That lets AppendFields
// print one value per line and AppendOptionLines put several on the same line.
void AppendValue(std::string& text, const uint8_t* record, const Field& field) {
  const uint8_t* bytes = record + field.place.offset;
  switch (field.format) {
    case Format::kNumber:
      text += std::to_string(ReadUnsigned(record, field.place));
      break;
    case Format::kSigned:
      text += std::to_string(ReadSigned(record, field.place));
      break;
    case Format::kBool:
      text += ReadUnsigned(record, field.place) != 0 ? "TRUE" : "FALSE";
      break;
    // Stops at the first NUL or at the end of the field, whichever comes first. A line feed in the
    // text becomes a dot, while bytes from 0x80 up pass through unchanged.
    case Format::kText:
      // The device's text need not end in a NUL; control bytes would forge lines.
      for (size_t i = 0; i < field.place.size && bytes[i] != 0; ++i)
        text += bytes[i] < 0x20 || bytes[i] == 0x7F ? '.' : static_cast<char>(bytes[i]);
      break;
    // Zero bytes are skipped, not taken as the end: 1, 0, 8, 16 prints "1, 8, 16". The limit of
    // eight counts printed values, not bytes visited.
    case Format::kDepths: {
      int shown = 0;
      for (size_t i = 0; i < field.place.size && shown < 8; ++i) {
        if (bytes[i] == 0) continue;
        if (shown++ > 0) text += ", ";
        text += std::to_string(bytes[i]);
      }
      break;
    }
    case Format::kFlags:
      AppendFlags(text, ReadUnsigned(record, field.place), *field.names);
      break;
    case Format::kEnum:
      AppendName(text, ReadUnsigned(record, field.place), *field.names);
      break;
    case Format::kMagnification: {
      const uint32_t value = ReadUnsigned(record, field.place);
      // Integer division drops the fraction: 10000 prints 100, 6667 prints 66, and 50 prints 0.
      // The word "none" is kept for a stored 0.
      text += value == 0 ? std::string("none") : std::to_string(value / 100);
      break;
    }
  }
}

// Walks a table in order and writes label, value and line end for the fields whose condition
// holds. The labels carry their own " = ", so nothing is put between label and value.
void AppendFields(std::string& text, const void* record, std::span<const Field> fields) {
  const uint8_t* bytes = static_cast<const uint8_t*>(record);
  for (const Field& field : fields) {
    // One common bit is enough to show the line. The mask is tested first because an unconditional
    // field has an empty `when` place that must not be read.
    if (field.when_mask != 0 && (ReadUnsigned(bytes, field.when) & field.when_mask) == 0) continue;
    text += field.label;
    AppendValue(text, bytes, field);
    text += "\n";
  }
}

// Concatenates the groups in the order given, which becomes the order of the lines. The fields are
// copied, which is cheap to reason about: they hold just numbers and pointers to literals and
// static name tables.
std::vector<Field> Join(std::initializer_list<std::vector<Field>> groups) {
  std::vector<Field> joined;
  for (const std::vector<Field>& group : groups) joined.insert(joined.end(), group.begin(), group.end());
  return joined;
}

// The groups of lines the capability dumps share, for any record that has
// the members.

template <class R>
std::vector<Field> ResolutionLines() {
  // The places are worked out for R, so records that share member names but lay them out
  // differently each get their own offsets. A record without one of these members fails to
  // compile.
  return {{"OpticalResolution = ", PLACE(R, wOpticalResolution), Format::kNumber},
          {"Maximum X Resolution = ", PLACE(R, wMaximumXResolution), Format::kNumber},
          {"Maximum Y Resolution = ", PLACE(R, wMaximumYResolution), Format::kNumber},
          {"Minimum Resolution = ", PLACE(R, wMinimumResolution), Format::kNumber}};
}

// Kept apart from ResolutionLines because MediaLines uses the resolutions without the sizes.
template <class R>
std::vector<Field> SizeLines() {
  return {{"Maximum Width = ", PLACE(R, dwMaximumWidth), Format::kNumber},
          {"Minimum Width = ", PLACE(R, dwMinimumWidth), Format::kNumber},
          {"Maximum Height = ", PLACE(R, dwMaximumHeight), Format::kNumber},
          {"Minimum Height = ", PLACE(R, dwMinimumHeight), Format::kNumber}};
}

template <class R>
std::vector<Field> ModeOptionGreyLines() {
  // Two of these words also act as conditions: GammaLines looks at the grey channels and
  // SharpenLines at the scan options. A reader of the log can thus see from these lines why a
  // later one is absent.
  return {{"Scan Modes Supported = ", PLACE(R, dwScanModesSupported), Format::kFlags, &kScanModes},
          {"Scan Options Supported = ", PLACE(R, dwScanOptionsSupported), Format::kFlags, &kScanOptions},
          {"Grey Channels Supported = ", PLACE(R, wGreyChannelsSupported), Format::kFlags, &kGreyChannels}};
}

template <class R>
std::vector<Field> DepthLines() {
  // Both members are byte arrays listing depths, so they are printed as lists with the zero
  // entries left out.
  return {{"Supported Color Bits per pixel = ", PLACE(R, byColorBitsPerChannel), Format::kDepths},
          {"Supported Grey Bits per pixel = ", PLACE(R, byGreyBitsPerChannel), Format::kDepths}};
}

// The gamma lines, then the grey CCD resolution where the record has a grey CCD.
template <class R>
std::vector<Field> GammaLines() {
  // The first three lines have no condition. The fourth names wGreyChannelsSupported as its `when`
  // place, so it appears if that word has the T_GREY_CCD bit.
  return {{"Gamma Entries Per Channel = ", PLACE(R, dwGammaEntriesPerChannel), Format::kNumber},
          {"Gamma Maximum Entry Value = ", PLACE(R, dwGammaMaxEntryValue), Format::kNumber},
          {"Gamma Bytes Per Entry = ", PLACE(R, dwGammaBytesPerEntry), Format::kNumber},
          {"Maximum optical Grey CCD resolution = ", PLACE(R, wMaxGreyCCDResolution), Format::kNumber, nullptr,
           PLACE(R, wGreyChannelsSupported), T_GREY_CCD}};
}

// The three sharpen lines only with the sharpen/smooth option, the noise
// line only with noise removal.
template <class R>
std::vector<Field> SharpenLines() {
  // The condition is repeated on all four fields because AppendFields decides line by line; there
  // is no condition for a group. The sharpen/smooth default is read as signed, so a stored 0xFF in
  // one byte would print -1.
  return {{"Can Sharpen = ", PLACE(R, byCanSharpen), Format::kBool, nullptr, PLACE(R, dwScanOptionsSupported),
           T_SHARPSMOOTH},
          {"Can Smooth = ", PLACE(R, byCanSmooth), Format::kBool, nullptr, PLACE(R, dwScanOptionsSupported),
           T_SHARPSMOOTH},
          {"Sharp/Smooth default = ", PLACE(R, cSharpSmoothDefault), Format::kSigned, nullptr,
           PLACE(R, dwScanOptionsSupported), T_SHARPSMOOTH},
          {"Noise Removal default = ", PLACE(R, byNoiseRemovalDefault), Format::kNumber, nullptr,
           PLACE(R, dwScanOptionsSupported), T_NOISE_REMOVAL}};
}

template <class R>
std::vector<Field> FeederLines() {
  // The shared base of the feeder dumps: DumpADFCapabilities uses it as it is, and Feeder2Lines
  // puts it in front of its own lines. A line added here therefore shows up in all three ADF
  // dumps.
  return Join({{{"Has ADF = ", PLACE(R, byHasADF), Format::kBool},
                {"Model Number = ", PLACE(R, byModelNumber), Format::kText},
                {"ADF Type = ", PLACE(R, wADFType), Format::kEnum, &kADFTypes}},
               ResolutionLines<R>(), SizeLines<R>(), ModeOptionGreyLines<R>(), GammaLines<R>(), SharpenLines<R>()});
}

template <class R>
std::vector<Field> Feeder2Lines() {
  // Extends FeederLines for records that also have the duplex, long page and overscan members. The
  // overscan line depends on dwADFOptionsSupported, not on the scan options word that SharpenLines
  // tests.
  return Join({FeederLines<R>(),
               {{"ADF can detect end of page = ", PLACE(R, byADFCanDetectEndOfPage), Format::kBool},
                {"ADF can feed and detect page length = ", PLACE(R, byADFFeedCanDetectLengthOfPage), Format::kBool},
                {"ADF Options Supported = ", PLACE(R, dwADFOptionsSupported), Format::kFlags, &kADFOptions},
                {"Maximum Width Duplex = ", PLACE(R, dwDuplexMaximumWidth), Format::kNumber},
                {"Minimum Width Duplex = ", PLACE(R, dwDuplexMinimumWidth), Format::kNumber},
                {"Maximum Height Duplex = ", PLACE(R, dwDuplexMaximumHeight), Format::kNumber},
                {"Minimum Height Duplex = ", PLACE(R, dwDuplexMinimumHeight), Format::kNumber},
                {"Long Page Maximum Height = ", PLACE(R, dwLongPageMaximumHeight), Format::kNumber},
                {"Duplex Long Page Maximum Height = ", PLACE(R, dwDuplexLongPageMaximumHeight), Format::kNumber},
                {"Overscan Y Delta (300 dpi):", PLACE(R, dwOverscanYDelta), Format::kNumber, nullptr,
                 PLACE(R, dwADFOptionsSupported), T_ADF_OVERSCAN}}});
}

using SC = SCANNER_CAPABILITIES;
using SP = SCANNER_PARAMETERS;
using XC = XPA_CAPABILITIES;
using X3 = XPA3_CAPABILITIES;
using TC = TEMPLATE_CAPABILITIES;
using RC = RES_CAPABILITIES;
using DR = DISCRETE_RESOLUTION2;
using CR = CONTINUOUS_RESOLUTION2;

const std::vector<Field>& ScannerLines() {
  // Built on the first call and reused. The call comes from inside the writer that WriteDump runs,
  // so a filtered dump does not build it. If memory runs out during the build, WriteDump catches
  // the exception, and the next call starts the initialisation again.
  static const std::vector<Field> lines = Join(
      {{{"ModelNumber = ", PLACE(SC, byModelNumber), Format::kText},
        {"Lamp Warmup Time = ", PLACE(SC, wLampWarmupTime), Format::kNumber}},
       ResolutionLines<SC>(), SizeLines<SC>(),
       {{"Pixel Order = ", PLACE(SC, wRawPixelOrder), Format::kEnum, &kPixelOrders},
        {"Pixel Packing = ", PLACE(SC, wPixelPacking), Format::kEnum, &kPixelPackings}},
       ModeOptionGreyLines<SC>(),
       {{"Scanner Paper Path = ", PLACE(SC, wPaperPath), Format::kEnum, &kPaperPaths},
        {"Gamma Table Size (obsolete)= ", PLACE(SC, wGammaTableSize), Format::kNumber}},
       DepthLines<SC>(), GammaLines<SC>(),
       {{"Max flatbed HW rotation bytes = ", PLACE(SC, dwMaxRotationBytes), Format::kNumber}}, SharpenLines<SC>()});
  return lines;
}

// Built once during static initialisation, like the other tables held directly in a vector at
// namespace scope. Those tables store just the addresses of the name tables, so they do not depend
// on the order in which the two are initialised.
const std::vector<Field> kBufferInfoLines = {
    {"Bytes Per Line = ", PLACE(BUFFER_INFO, dwBytesPerLine), Format::kNumber},
    {"Pixel Width = ", PLACE(BUFFER_INFO, dwPixelWidth), Format::kNumber},
    {"Pixel Height = ", PLACE(BUFFER_INFO, dwPixelHeight), Format::kNumber},
};

// The parameter table is cut in two so that DumpScannerParameters can place the option lines
// directly under "Scan Options = ". That line itself gives the raw word in decimal, including bits
// that have no name.
const std::vector<Field> kParameterLinesBeforeOptions = {
    {"PixelLeft = ", PLACE(SP, dwLeft), Format::kNumber},
    {"PixelTop = ", PLACE(SP, dwTop), Format::kNumber},
    {"PixelWidth = ", PLACE(SP, dwWidth), Format::kNumber},
    {"PixelLength = ", PLACE(SP, dwLength), Format::kNumber},
    {"PageWidth = ", PLACE(SP, dwPageWidth), Format::kNumber},
    {"PageHeight = ", PLACE(SP, dwPageHeight), Format::kNumber},
    {"Scan Mode = ", PLACE(SP, dwScanMode), Format::kEnum, &kScanModes},
    {"Scan Options = ", PLACE(SP, dwScanOptions), Format::kNumber},
};

const std::vector<Field> kParameterLinesAfterOptions = {
    {"Bits Per Channel = ", PLACE(SP, byBitsPerChannel), Format::kNumber},
    {"X Resolution = ", PLACE(SP, wXResolution), Format::kNumber},
    {"Y Resolution = ", PLACE(SP, wYResolution), Format::kNumber},
    {"Grey Channel = ", PLACE(SP, wGreyChannel), Format::kEnum, &kGreyChannels},
    {"Scan Method = ", PLACE(SP, wScanMethod), Format::kEnum, &kScanMethods},
    {"Feed Edge = ", PLACE(SP, wFeedEdge), Format::kEnum, &kFeedEdges},
};

// Adds the offset of `tonemap` within the parameters to the member's offset within it, so the
// value can be read from the start of the outer record. If the two offsets were 40 and 2, the
// place would be at 42.
#define TONEMAP_PLACE(member) \
  Place{offsetof(SP, tonemap) + offsetof(TONEMAP_PARAMETERS, member), sizeof(TONEMAP_PARAMETERS::member)}

// The values a set scan option makes valid, printed after its name.
struct OptionValues {
  // Compared for equality with a row of kScanOptionNames, so it must be exactly one of the values
  // listed there; otherwise the row is never reached.
  uint32_t option;
  std::vector<Field> values;
};

// Options without a row here are printed by name alone. AppendOptionLines passes these fields
// straight to AppendValue, so a `when` condition on one of them would have no effect.
const std::vector<OptionValues> kOptionValues = {
    {T_BW_THRESHOLD, {{"dwBWThreshold = ", PLACE(SP, dwBWThreshold), Format::kNumber}}},
    {T_TONEMAP_PARAMETERS,
     {{"wGamma = ", TONEMAP_PLACE(wGamma), Format::kNumber},
      {"byBrightness = ", TONEMAP_PLACE(byBrightness), Format::kNumber},
      {"byContrast = ", TONEMAP_PLACE(byContrast), Format::kNumber},
      {"wHighlight = ", TONEMAP_PLACE(wHighlight), Format::kNumber},
      {"wShadow = ", TONEMAP_PLACE(wShadow), Format::kNumber}}},
    {T_NOISE_REMOVAL, {{"byNoiseRemovalLevel = ", PLACE(SP, byNoiseRemovalLevel), Format::kNumber}}},
    {T_SHARPSMOOTH, {{"cSharpSmoothLevel = ", PLACE(SP, cSharpSmoothLevel), Format::kSigned}}},
    {T_CONTENT_TYPE, {{"byContentType = ", PLACE(SP, byContentType), Format::kEnum, &kContentTypes}}},
};

// One indented line per set option, with the values it makes valid.
void AppendOptionLines(std::string& text, const SCANNER_PARAMETERS& parameters) {
  // The fields address the record by byte offset, so the values are read from the start of the
  // whole parameters structure, even for the nested tonemap members.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&parameters);
  for (const Name& option : kScanOptionNames) {
    // Walks the name table rather than the bits, so the lines follow the table's order. With no
    // named option set, nothing is added and the two halves of the dump meet.
    if ((parameters.dwScanOptions & option.value) == 0) continue;
    text.append(Indentation(1)).append(option.name);
    for (const OptionValues& row : kOptionValues) {
      if (row.option != option.value) continue;
      // The first value follows a colon and the rest follow commas: a threshold of 128 gives
      // "T_BW_THRESHOLD: dwBWThreshold = 128" after five spaces. An option with no row never
      // reaches this and ends right after its name.
      const char* separator = ": ";
      for (const Field& value : row.values) {
        text.append(separator).append(value.label);
        AppendValue(text, bytes, value);
        separator = ", ";
      }
    }
    text += "\n";
  }
}

const std::vector<Field>& XPALines() {
  // Built on first use in the same way as ScannerLines. It reuses the same groups but has no lines
  // for pixel order, packing or paper path.
  static const std::vector<Field> lines = Join(
      {{{"Has XPA = ", PLACE(XC, byHasXPA), Format::kBool},
        {"Model Number = ", PLACE(XC, byModelNumber), Format::kText},
        {"Lamp Warmup Time = ", PLACE(XC, wLampWarmupTime), Format::kNumber}},
       ResolutionLines<XC>(), SizeLines<XC>(), ModeOptionGreyLines<XC>(),
       {{"Gamma Table Size (obsolete)= ", PLACE(XC, wGammaTableSize), Format::kNumber}}, DepthLines<XC>(),
       GammaLines<XC>(), {{"Rotation = ", PLACE(XC, wRotation), Format::kNumber}}, SharpenLines<XC>()});
  return lines;
}

// The rotation line uses its own member as its condition with all 32 bits in the mask, so it
// disappears when the value is 0 and is printed for any other.
const std::vector<Field> kXPA3Lines = {
    {"Has XPA = ", PLACE(X3, byHasXPA), Format::kBool},
    {"Model Number = ", PLACE(X3, byModelNumber), Format::kText},
    {"Lamp Warmup Time = ", PLACE(X3, wLampWarmupTime), Format::kNumber},
    {"Hardware Template Detect = ", PLACE(X3, byCanDetectTemplate), Format::kBool},
    {"Number of supported templates = ", PLACE(X3, wNumTemplates), Format::kNumber},
    {"Max XPA HW rotation bytes = ", PLACE(X3, dwMaxRotationBytes), Format::kNumber, nullptr,
     PLACE(X3, dwMaxRotationBytes), 0xFFFFFFFFu},
};

// None of these lines has a condition. A template type outside the name table is shown as an
// unknown type in hexadecimal, which keeps the raw value in the log.
const std::vector<Field> kTemplateLines = {
    {"Template Type = ", PLACE(TC, wTemplateType), Format::kEnum, &kTemplateTypes},
    {"byDefaultMediaType = ", PLACE(TC, byDefaultMediaType), Format::kEnum, &kMediaTypes},
    {"Maximum Width = ", PLACE(TC, dwMaximumWidth), Format::kNumber},
    {"Minimum Width = ", PLACE(TC, dwMinimumWidth), Format::kNumber},
    {"Maximum Height = ", PLACE(TC, dwMaximumHeight), Format::kNumber},
    {"Minimum Height = ", PLACE(TC, dwMinimumHeight), Format::kNumber},
    {"Rotation = ", PLACE(TC, wRotation), Format::kNumber},
    {"Mirror = ", PLACE(TC, byMirror), Format::kBool},
};

const std::vector<Field>& MediaLines() {
  using MC = MEDIA_CAPABILITIES;
  // Leaves out SizeLines and otherwise combines the shared groups, so the dump has no lines for
  // width or height.
  static const std::vector<Field> lines = Join({ResolutionLines<MC>(), ModeOptionGreyLines<MC>(), DepthLines<MC>(),
                                                GammaLines<MC>(), SharpenLines<MC>()});
  return lines;
}

// The two count lines show what the record says, before DumpResCapabilities limits them. A count
// larger than the record can hold is therefore visible here, although fewer entries follow.
const std::vector<Field> kResolutionHeadLines = {
    {"Use Legacy Values = ", PLACE(RC, dwUseLegacyValues), Format::kBool},
    {"Discrete resolution count = ", PLACE(RC, wDiscreteCount), Format::kNumber},
    {"Continuous resolution count = ", PLACE(RC, wContinuousCount), Format::kNumber},
    {"Scan Method = ", PLACE(RC, wScanMethod), Format::kEnum, &kScanMethods},
    {"X Magnification % = ", PLACE(RC, dwXMagnification), Format::kMagnification},
};

// Offsets are relative to one discrete entry, not to the record that contains it, so the base
// passed to AppendFields must be the address of that entry.
const std::vector<Field> kDiscreteLines = {
    {"Multiplier = ", PLACE(DR, sMultiplier), Format::kSigned},
    {"Number of CCDs = ", PLACE(DR, byNumCCDs), Format::kNumber},
    {"Native Resolution = ", PLACE(DR, byNativeResolution), Format::kBool},
    {"Scan Modes Supported = ", PLACE(DR, byScanModes), Format::kFlags, &kEntryModes},
    {"Bits per channel = ", PLACE(DR, byBitsPerChannel), Format::kDepths},
};

// A continuous entry shows its range (in its opener) and this one flag.
const std::vector<Field> kContinuousLines = {
    {"X and Y must be equal = ", PLACE(CR, byXYMustBeEqual), Format::kBool},
};

// "NAME [i] = a, b, c, d" with the entry's four resolution values in `order`.
void AppendEntryOpener(std::string& text, const char* name, size_t index, const uint16_t (&values)[4],
                       const int (&order)[4]) {
  // With values 75, 150, 1200, 2400 and the order 0, 2, 1, 3, index 0 of a discrete or continuous
  // name prints "[0] = 75, 1200, 150, 2400". The numbers in `order` index `values` unchecked and
  // must stay within 0 to 3; the array references make the compiler insist on four of each.
  text.append(name).append(" [").append(std::to_string(index)).append("] = ");
  for (int i = 0; i < 4; ++i) text.append(i > 0 ? ", " : "").append(std::to_string(values[order[i]]));
  text += "\n";
}

// Writes the title line and then the fields. The record is passed on as a bare address, so the
// compiler cannot tell whether `lines` was made for R; the caller has to pair them correctly.
template <class R>
void AppendRecord(std::string& text, const char* title, const R& record, std::span<const Field> lines) {
  text.append(title).append("\n");
  AppendFields(text, &record, lines);
}

}  // namespace

// The common frame of the dumps: begin, fill, commit. The record is not touched unless the level
// passes the filter. True means that the entry was handed to Commit, which drops it quietly if
// memory runs out there, so it does not prove that the text reached a destination.
bool CLog::WriteDump(uint32_t level, FunctionRef<void(std::string&)> write) {
  // A level of 0 becomes 0x10 here and 0x10000010 in ShouldLog, so LogLevel needs both the dump
  // bit and the default class. With the error bit in the level, a LogLevel that has the error bit
  // is enough, even without the dump bit.
  LogEntry entry = BeginEntry(level | kLogDump);
  if (!entry) return false;
  try {
    write(entry.text());
  } catch (const std::bad_alloc&) {
    // Replacing the entry releases its attachment, without which the destructor does nothing.
    // Returning with the old entry would let the destructor commit a half-written dump.
    entry = LogEntry();
    return false;
  }
  // Commit moves the attachment out of the entry, so the destructor that runs on return does not
  // write it a second time.
  Commit(entry);
  return true;
}

bool CLog::DumpScannerCapabilities(const SCANNER_CAPABILITIES& record, uint32_t level) {
  // WriteDump runs the lambda before it returns, so capturing the record by reference is enough
  // and no copy of it is made.
  return WriteDump(level, [&](std::string& text) {
    AppendRecord(text, " <<< SCANNER CAPABILITIES >>> ", record, ScannerLines());
  });
}

bool CLog::DumpBufferInfo(const BUFFER_INFO& record, uint32_t level) {
  return WriteDump(level,
                   [&](std::string& text) { AppendRecord(text, " << BUFFER_INFO >>> ", record, kBufferInfoLines); });
}

bool CLog::DumpScannerParameters(const SCANNER_PARAMETERS& record, uint32_t level) {
  // The three steps fill the same entry, so the parameters are committed as one text and lines
  // from other writers cannot fall between the options and the rest.
  return WriteDump(level, [&](std::string& text) {
    AppendRecord(text, " << SCANNER PARAMETERS >>> ", record, kParameterLinesBeforeOptions);
    AppendOptionLines(text, record);
    AppendFields(text, &record, kParameterLinesAfterOptions);
  });
}

bool CLog::DumpADFCapabilities(const ADF_CAPABILITIES& record, uint32_t level) {
  // Built once, at the first call for this record type, and shared by later calls from any thread.
  // The ADF2 and ADF3 dumps keep their own tables, since the offsets come from different record
  // types.
  static const std::vector<Field> lines = FeederLines<ADF_CAPABILITIES>();
  return WriteDump(level, [&](std::string& text) { AppendRecord(text, " << ADF CAPABILITIES >>> ", record, lines); });
}

bool CLog::DumpADF2Capabilities(const ADF2_CAPABILITIES& record, uint32_t level) {
  static const std::vector<Field> lines = Feeder2Lines<ADF2_CAPABILITIES>();
  return WriteDump(level,
                   [&](std::string& text) { AppendRecord(text, " << ADF2_CAPABILITIES >>> ", record, lines); });
}

bool CLog::DumpADF3Capabilities(const ADF3_CAPABILITIES& record, uint32_t level) {
  using A3 = ADF3_CAPABILITIES;
  // Puts the ADF2 lines first, with offsets taken from this record, and adds the duplex toggle and
  // page order. The toggle type is read as flags, so it can show two names or none.
  static const std::vector<Field> lines = Join(
      {Feeder2Lines<A3>(),
       {{"ADF has Hardware Duplex toggle = ", PLACE(A3, byHasHWDuplexToggle), Format::kBool},
        {"ADF reverses page order = ", PLACE(A3, byADFReverseOrder), Format::kBool},
        {"ADF Hardware Duplex toggle type: ", PLACE(A3, wHWDuplexToggleType), Format::kFlags, &kToggleTypes}}});
  return WriteDump(level,
                   [&](std::string& text) { AppendRecord(text, " << ADF3_CAPABILITIES >>> ", record, lines); });
}

bool CLog::DumpXPACapabilities(const XPA_CAPABILITIES& record, uint32_t level) {
  return WriteDump(level,
                   [&](std::string& text) { AppendRecord(text, " << XPA CAPABILITIES >>> ", record, XPALines()); });
}

bool CLog::DumpXPA3Capabilities(const XPA3_CAPABILITIES& record, uint32_t level) {
  // This table has no resolution, size, gamma or sharpen lines; it covers the template and
  // rotation members, with the model and lamp lines in front.
  return WriteDump(level,
                   [&](std::string& text) { AppendRecord(text, " << XPA3_CAPABILITIES >>> ", record, kXPA3Lines); });
}

bool CLog::DumpTemplateCapabilities(const TEMPLATE_CAPABILITIES& record, uint32_t level) {
  return WriteDump(level, [&](std::string& text) {
    AppendRecord(text, " << TEMPLATE CAPABILITIES >>> ", record, kTemplateLines);
  });
}

bool CLog::DumpMediaCapabilities(const MEDIA_CAPABILITIES& record, uint32_t level) {
  return WriteDump(level,
                   [&](std::string& text) { AppendRecord(text, " << MEDIA CAPABILITIES >>> ", record, MediaLines()); });
}

bool CLog::DumpResCapabilities(const RES_CAPABILITIES& record, uint32_t level) {
  // The counts come from the device: never past the entries the record holds.
  static constexpr int kDiscreteOrder[4] = {0, 1, 2, 3};
  // The order swaps the two middle values, so the printed line differs from the layout in memory.
  // The discrete order above is the identity and lets both kinds of entry share AppendEntryOpener.
  static constexpr int kContinuousOrder[4] = {0, 2, 1, 3};  // the values at bytes 0, 4, 2, 6
  return WriteDump(level, [&](std::string& text) {
    AppendRecord(text, " << RES_CAPABILITIES >>> ", record, kResolutionHeadLines);
    // If wDiscreteCount is above kMaxDiscreteResolutions, the loop ends at that maximum and does
    // not read beyond the array; a count of 0 prints no entries.
    const size_t discrete = std::min<size_t>(record.wDiscreteCount, kMaxDiscreteResolutions);
    for (size_t i = 0; i < discrete; ++i) {
      AppendEntryOpener(text, "DISCRETE_RESOLUTION2", i, record.Discrete[i].wResolution, kDiscreteOrder);
      // The base is the entry itself, matching the entry-relative places in kDiscreteLines;
      // passing the record would read the wrong bytes.
      AppendFields(text, &record.Discrete[i], kDiscreteLines);
    }
    // Limited separately from the discrete count, because the two arrays have their own maximum.
    // The index in the opener starts again from 0 here.
    const size_t continuous = std::min<size_t>(record.wContinuousCount, kMaxContinuousResolutions);
    for (size_t i = 0; i < continuous; ++i) {
      AppendEntryOpener(text, "CONTINUOUS_RESOLUTION2", i, record.Continuous[i].wResolution, kContinuousOrder);
      AppendFields(text, &record.Continuous[i], kContinuousLines);
    }
  });
}
