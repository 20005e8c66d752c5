// Named values and flag bits of the COM records, with the names the host's
// headers and the record dumps use. Values without a name of their own in the
// host's vocabulary carry a descriptive one here.
#pragma once
#include <cstdint>

// dwScanModesSupported (flags), dwScanMode (one value).
constexpr uint32_t COLOR = 0x1;
constexpr uint32_t GREYSCALE = 0x2;
constexpr uint32_t BW = 0x4;
constexpr uint32_t COLOR_S3L = 0x8;
constexpr uint32_t COLOR_S3L_RAW = 0x10;

// Scan modes of the resolution entries.
constexpr uint8_t T_COLOR = 0x1;
constexpr uint8_t T_GREYSCALE = 0x2;
constexpr uint8_t T_BW = 0x4;
constexpr uint8_t T_COLOR_S3L = 0x8;
constexpr uint8_t T_COLOR_S3L_RAW = 0x10;

// dwScanOptionsSupported, dwScanOptions (flags). 0x40 has no name.
constexpr uint32_t PREVIEW = 0x1;
constexpr uint32_t PIXEL_COORDINATES = 0x2;
constexpr uint32_t QUALITY = 0x4;
constexpr uint32_t BW_DITHER = 0x8;
constexpr uint32_t IR = 0x10;
constexpr uint32_t DEWARP = 0x20;
constexpr uint32_t T_HW_ROTATE_90 = 0x80;     // device rotates 90 degrees clockwise
constexpr uint32_t T_HW_ROTATE_270 = 0x100;
constexpr uint32_t T_BW_THRESHOLD = 0x200;    // dwBWThreshold valid
constexpr uint32_t T_HW_ROTATE_AUTO = 0x400;  // device rotates upright
constexpr uint32_t T_TONEMAP_PARAMETERS = 0x800;  // tonemap valid
constexpr uint32_t T_NOISE_REMOVAL = 0x1000;  // byNoiseRemovalLevel valid
constexpr uint32_t T_SHARPSMOOTH = 0x2000;    // cSharpSmoothLevel valid
constexpr uint32_t T_CONTENT_TYPE = 0x4000;   // byContentType valid
constexpr uint32_t T_PAGECOORDINATES = 0x8000;

// wGreyChannelsSupported (flags), wGreyChannel (one value).
constexpr uint16_t T_GREY_RED = 0x1;
constexpr uint16_t T_GREY_GREEN = 0x2;
constexpr uint16_t T_GREY_BLUE = 0x4;
constexpr uint16_t T_GREY_NTSC = 0x8;
constexpr uint16_t T_GREY_CCD = 0x10;
constexpr uint16_t T_GREY_CCD_EMULATION = 0x20;

// wRawPixelOrder.
constexpr uint16_t RGB = 1;
constexpr uint16_t BGR = 2;
constexpr uint16_t RGBABC = 3;
constexpr uint16_t BGRABC = 4;
constexpr uint16_t RGB_VORLAK = 5;
constexpr uint16_t BGR_VORLAK = 6;

// wPixelPacking: 1 packed, any other value planar.
constexpr uint16_t PIXEL_PACKING_PACKED = 1;
// wPaperPath: 0 flatbed, any other value scroll-fed.
constexpr uint16_t PAPER_PATH_FLATBED = 0;
// wADFType.
constexpr uint16_t ADF_TYPE_FLATBED = 0;
constexpr uint16_t ADF_TYPE_SCROLL_FED = 1;

// wScanMethod (parameters, GetResCapabilities).
constexpr uint16_t SCAN_METHOD_FLATBED = 0;
constexpr uint16_t SCAN_METHOD_FEEDER = 1;
constexpr uint16_t SCAN_METHOD_XPA_POSITIVE = 2;
constexpr uint16_t SCAN_METHOD_XPA_NEGATIVE = 3;

// wFeedEdge.
constexpr uint16_t FEED_EDGE_TOP = 0;  // the default
constexpr uint16_t FEED_EDGE_LEFT = 1;
constexpr uint16_t FEED_EDGE_BOTTOM = 2;
constexpr uint16_t FEED_EDGE_RIGHT = 3;

// byContentType.
constexpr uint8_t T_CONTENT_ANY = 0;
constexpr uint8_t T_CONTENT_PHOTO = 1;
constexpr uint8_t T_CONTENT_DOCUMENT = 2;

// dwADFOptionsSupported, dwADFOptionsSelected (flags).
constexpr uint32_t T_ADF_DUPLEX = 0x1;
constexpr uint32_t T_ADF_SINGLEPAGE_FLOW = 0x2;
constexpr uint32_t T_ADF_MULTIPAGE_FLOW = 0x4;
constexpr uint32_t T_ADF_FAST_DUPLEX = 0x8;
constexpr uint32_t T_ADF_FLIP_DUPLEX_PAGE = 0x10;
constexpr uint32_t T_ADF_FLIP_DUPLEX_PAGE_SHORT_SIDE = 0x20;
constexpr uint32_t T_ADF_DPD_LENGTH = 0x40;     // double-pick detection by length
constexpr uint32_t T_ADF_DPD_THICKNESS = 0x80;  // by thickness
constexpr uint32_t T_ADF_LONGPAGE_MODE = 0x100;
constexpr uint32_t T_ADF_BLACK_BACKGROUND = 0x200;
constexpr uint32_t T_ADF_DUPLEX_TABLET_LAYOUT = 0x400;  // duplex pages bound top/bottom
constexpr uint32_t T_ADF_OVERSCAN = 0x800;  // dwOverscanYDelta valid, 300-dpi units

// wHWDuplexToggleType (flags).
constexpr uint16_t T_STATE_CHANGEABLE = 0x1;
constexpr uint16_t T_SW_CONTROL = 0x2;

// wTemplateType.
constexpr uint16_t TEMPLATE_NONE = 0;  // full-bed adapter
constexpr uint16_t TEMPLATE_MOUNTED = 1;  // slide array
constexpr uint16_t TEMPLATE_STRIP = 2;    // negative strips
constexpr uint16_t TEMPLATE_LARGE_FORMAT = 3;
constexpr uint16_t TEMPLATE_LID_MOUNTED = 4;  // lid-mounted slide array
constexpr uint16_t TEMPLATE_LID_STRIP = 5;    // lid-mounted negative array

// byDefaultMediaType and the media index of GetMediaCapabilities.
constexpr uint16_t MEDIA_POSITIVE = 2;  // slides
constexpr uint16_t MEDIA_NEGATIVE = 3;
// Template indexes of GetTemplateCapabilities and TemplateDetect: 0 to 2.
constexpr uint16_t kTemplateCount = 3;

// The user-ready-to-scan state, a 32-bit enumeration.
enum URS_STATE : int32_t {
  T_URS_DEFAULT = 1,  // idle
  T_URS_WAIT = 2,
  T_URS_START = 3,
};
static_assert(sizeof(URS_STATE) == 4);

// Control panel variables of GetControlPanelValue, and its strings.
constexpr uint32_t CONTROL_PANEL_VALUE_ZERO = 4;  // always 0
constexpr uint32_t CONTROL_PANEL_VALUE_DESTINATION_LIST_ENTRY = 8;
constexpr uint32_t T_CONTROL_PANEL_STRING_LCD1 = 1;

// Compression types and options.
constexpr uint32_t T_COMPRESSION_NONE = 1;
constexpr uint32_t T_COMPRESSION_JPEG = 4;
constexpr uint32_t COMPRESSION_OPTION_JPEG_LEVEL = 1;
constexpr uint32_t COMPRESSION_OPTION_ACCEPTED = 2;  // accepted without effect

// Tags of GetHWPropValue / GetHWPropString.
inline constexpr char16_t kHWPropHardwareProperty[] = u"HardwareProperty";
inline constexpr char16_t kHWPropADF[] = u"ADF";
inline constexpr char16_t kHWPropXPA[] = u"XPA";
inline constexpr char16_t kHWPropCCDType[] = u"CCD Type";
