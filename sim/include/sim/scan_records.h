// The scan service's records as the scanner holds them. Each record lists its
// members once, in wire order, in `members`; the codec in record_codec.h walks
// that list to write and to read. IDL long is int32_t, unsigned long
// uint32_t, unsigned short uint16_t; boolean and octet are one octet each.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// --- Records of the first scan interface, Scan ---

struct RangeValue {
  int32_t minimum = 0;
  int32_t maximum = 0;
  // One list serves both directions: S deduces as a const record when codec::Put walks it and as a
  // mutable one when codec::Get does, while MinSize walks it only to add up sizes. The comma
  // operator runs the calls left to right, which fixes the wire order. A new member must be added
  // here as well as declared, or it is neither sent nor read. Its type needs a matching overload
  // in all three visitors; bool has none and would be taken for a record, hence the uint8_t flags.
  template <class S, class V>
  static void members(S& s, V& v) { v(s.minimum), v(s.maximum); }
};

struct ScanWindow {
  int32_t xStart = 0;
  int32_t xExtent = 0;
  int32_t yStart = 0;
  int32_t yExtent = 0;
  template <class S, class V>
  static void members(S& s, V& v) { v(s.xStart), v(s.xExtent), v(s.yStart), v(s.yExtent); }
};

// The octets before each sequence or long force padding: with the record at a multiple of 4, the
// two flags fill offsets 4 and 5 and the greyChannels count starts at 8. MinSize leaves padding
// out, so its bound is 43 octets where an encoded mode with both sequences empty takes 48.
struct ColorMode {
  uint32_t colorModeType = 0;
  uint8_t previewSupported = 0;
  uint8_t rgbPixelOrder = 0;
  std::vector<uint32_t> greyChannels;
  uint8_t bwDither = 0;
  uint32_t bitDepth = 0;
  RangeValue xResolution;
  RangeValue yResolution;
  std::vector<uint32_t> compressionTypes;
  RangeValue compressionQFactor;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.colorModeType), v(s.previewSupported), v(s.rgbPixelOrder), v(s.greyChannels);
    v(s.bwDither), v(s.bitDepth), v(s.xResolution), v(s.yResolution), v(s.compressionTypes);
    v(s.compressionQFactor);
  }
};

// Has no presence flag: it is written for every InputSource, a platen included, so a source
// without a feeder still sends these octets and an orientation count.
struct AdfProperties {
  uint8_t adfReverseOrder = 0;
  uint8_t detectEndOfPage = 0;
  uint8_t scrollFed = 0;
  std::vector<uint32_t> duplexOutputOrientations;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.adfReverseOrder), v(s.detectEndOfPage), v(s.scrollFed), v(s.duplexOutputOrientations);
  }
};

struct InputSource {
  ScanWindow cleanWindow;
  uint8_t online = 0;
  uint32_t inputSourceType = 0;
  // Each element is variable in length, so a reader can find adfProperties only after decoding
  // every mode in turn.
  std::vector<ColorMode> colorModes;
  AdfProperties adfProperties;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.cleanWindow), v(s.online), v(s.inputSourceType), v(s.colorModes), v(s.adfProperties);
  }
};

// ScanCapabilities and ScanCapabilities2 differ only in their sources.
template <class Source>
struct Capabilities {
  std::string modelId;
  // On reading, the count is checked against the smallest wire size of a Source before the vector
  // is resized. That is 32 octets for InputSource (16 + 1 + 4 + 4 + 3 + 4) and also for
  // InputSource2.
  std::vector<Source> inputSources;
  // A code, not a resolution: 3 means 300 << 2 = 1200 units per inch. The default 0 is outside the
  // valid 1 to 4, and UnitsPerInch answers 0 for it, so check before dividing.
  uint32_t coordinates = 0;
  uint32_t maxFrontPanelEntries = 0;
  uint32_t scanVendor = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.modelId), v(s.inputSources), v(s.coordinates), v(s.maxFrontPanelEntries);
    v(s.scanVendor);
  }
};

using ScanCapabilities = Capabilities<InputSource>;

// --- Capability records of Scan2 and Scan2Ex ---

struct ColorMode2 {
  uint32_t colorModeType = 0;
  uint8_t previewSupported = 0;
  uint8_t rgbPixelOrder = 0;
  std::vector<uint32_t> greyChannels;
  uint8_t bwDither = 0;
  uint32_t bitDepth = 0;
  // The ranges are flat here but keep the minimum-then-maximum order of RangeValue, so this record
  // and ColorMode encode to the same octets. Reordering either one breaks that match.
  int32_t minimumXResolution = 0;
  int32_t maximumXResolution = 0;
  int32_t minimumYResolution = 0;
  int32_t maximumYResolution = 0;
  std::vector<uint32_t> compressionTypes;
  int32_t minCompressionQFactor = 0;
  int32_t maxCompressionQFactor = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.colorModeType), v(s.previewSupported), v(s.rgbPixelOrder), v(s.greyChannels);
    v(s.bwDither), v(s.bitDepth), v(s.minimumXResolution), v(s.maximumXResolution);
    v(s.minimumYResolution), v(s.maximumYResolution), v(s.compressionTypes);
    v(s.minCompressionQFactor), v(s.maxCompressionQFactor);
  }
};

// ScanWindow and AdfProperties are spread out in place, in the same order, so the wire form equals
// that of InputSource although the C++ types do not convert into each other.
struct InputSource2 {
  int32_t xStart = 0;
  int32_t xExtent = 0;
  int32_t yStart = 0;
  int32_t yExtent = 0;
  uint8_t online = 0;
  uint32_t inputSourceType = 0;
  std::vector<ColorMode2> colorModes;
  uint8_t adfReverseOrder = 0;
  uint8_t detectEndOfPage = 0;
  uint8_t scrollFed = 0;
  std::vector<uint32_t> duplexOutputOrientations;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.xStart), v(s.xExtent), v(s.yStart), v(s.yExtent), v(s.online), v(s.inputSourceType);
    v(s.colorModes), v(s.adfReverseOrder), v(s.detectEndOfPage), v(s.scrollFed);
    v(s.duplexOutputOrientations);
  }
};

using ScanCapabilities2 = Capabilities<InputSource2>;

// Six four-octet values with no padding between them, 24 octets each.
struct Quantization {
  uint32_t colorModeType = 0;
  uint32_t bitDepth = 0;
  int32_t minQuantRes = 0;
  int32_t maxQuantRes = 0;
  int32_t NumCCD = 0;
  int32_t Multiplier = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.colorModeType), v(s.bitDepth), v(s.minQuantRes), v(s.maxQuantRes), v(s.NumCCD);
    v(s.Multiplier);
  }
};

struct InputSource2x {
  // A single octet, followed by three of padding before inputSourceType when the record starts at
  // a multiple of 4.
  uint8_t needsQuantization = 0;
  uint32_t inputSourceType = 0;
  std::vector<Quantization> quantization;
  int32_t xMagCorrect = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.needsQuantization), v(s.inputSourceType), v(s.quantization), v(s.xMagCorrect);
  }
};

struct ScanCapabilities2x {
  std::string modelId;
  // Four octets wide, unlike the one-octet needsRealignment of RealignmentInfo; narrowing it would
  // change the wire form.
  uint32_t mayNeedRealignment = 0;
  std::vector<InputSource2x> inputSources;
  template <class S, class V>
  static void members(S& s, V& v) { v(s.modelId), v(s.mayNeedRealignment), v(s.inputSources); }
};

// --- Job tickets ---

// Members 0 to 14, the same in both tickets; on the wire a nested record is
// just its members, so both tickets carry these first.
struct JobBasics {
  int32_t xResolution = 0;
  int32_t yResolution = 0;
  int32_t xStart = 0;
  int32_t xExtent = 0;
  int32_t yStart = 0;
  int32_t yExtent = 0;
  uint32_t compression = 0;
  int32_t compressionQFactor = 0;
  uint32_t colorMode = 0;
  uint32_t inputSource = 0;
  uint32_t greyChannel = 0;
  uint32_t bitDepth = 0;
  // The twelve values before this take 48 octets, so the two flags sit at 48 and 49, two octets
  // pad, and coordinates ends the block at 56, counted from a ticket that starts at a multiple of
  // 4.
  uint8_t bwDither = 0;
  uint8_t preview = 0;
  uint32_t coordinates = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.xResolution), v(s.yResolution), v(s.xStart), v(s.xExtent), v(s.yStart), v(s.yExtent);
    v(s.compression), v(s.compressionQFactor), v(s.colorMode), v(s.inputSource);
    v(s.greyChannel), v(s.bitDepth), v(s.bwDither), v(s.preview), v(s.coordinates);
  }
};

struct ScanSettings2 {
  JobBasics basics;
  // Sent as a count and then that many octets, so its length may vary, unlike the fixed table of
  // ScanSettings.
  std::vector<uint8_t> gammaTable;
  uint32_t transportType = 0;
  uint32_t reservationId = 0;
  uint16_t port = 0;
  std::string hostName;
  uint8_t usbClass = 0;
  uint8_t usbSubclass = 0;
  uint8_t usbProtocol = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.basics), v(s.gammaTable), v(s.transportType), v(s.reservationId), v(s.port);
    v(s.hostName), v(s.usbClass), v(s.usbSubclass), v(s.usbProtocol);
  }
};

struct IPBinding {
  uint16_t port = 0;
  std::string hostname;
  template <class S, class V>
  static void members(S& s, V& v) { v(s.port), v(s.hostname); }
};

struct UsbBinding {
  uint8_t usb_class = 0;
  uint8_t usb_subclass = 0;
  uint8_t usb_protocol = 0;
  template <class S, class V>
  static void members(S& s, V& v) { v(s.usb_class), v(s.usb_subclass), v(s.usb_protocol); }
};

struct ScanSettings {
  JobBasics basics;
  uint32_t duplexFirstPreference = 0;
  uint32_t duplexSecondPreference = 0;
  // Exactly 256 raw octets with no count before them; a count here would shift everything after
  // it.
  std::array<uint8_t, 256> gammaTable{};
  uint32_t transportType = 0;
  // Both bindings are on the wire whatever transportType says, so a reader must consume the two of
  // them before reservationId.
  IPBinding ipBinding;
  UsbBinding usbBinding;
  uint32_t reservationId = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.basics), v(s.duplexFirstPreference), v(s.duplexSecondPreference), v(s.gammaTable);
    v(s.transportType), v(s.ipBinding), v(s.usbBinding), v(s.reservationId);
  }
};

// --- Status, data channel and realignment ---

struct ScanStatus {
  // The default 0 is none of the AdfState values, so a status must be filled in before it is sent.
  uint32_t adfState = 0;
  uint32_t currentJobId = 0;
  template <class S, class V>
  static void members(S& s, V& v) { v(s.adfState), v(s.currentJobId); }
};

struct ScanPacket {
  // Its length decides the padding that follows: 5 octets end at 9 after the count, so three pad
  // octets bring imageOrientation to 12. Since totalLines is a four-octet value at the end, the
  // next packet again starts at a multiple of 4.
  std::vector<uint8_t> buffer;
  uint32_t imageOrientation = 1;
  uint32_t stitchOrientation = 1;
  uint8_t endOfPage = 0;
  uint8_t jobCancelled = 0;
  uint8_t endOfJob = 0;
  uint32_t totalLines = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.buffer), v(s.imageOrientation), v(s.stitchOrientation), v(s.endOfPage);
    v(s.jobCancelled), v(s.endOfJob), v(s.totalLines);
  }
};

struct RealignmentInfo {
  uint8_t cancel = 0;
  uint8_t needsRealignment = 0;
  uint32_t lColumns = 0;
  uint32_t lMaxOffset = 0;
  uint32_t lChannels = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.cancel), v(s.needsRealignment), v(s.lColumns), v(s.lMaxOffset), v(s.lChannels);
  }
};

struct RealignmentData {
  uint8_t cancel = 0;
  // An odd number of two-octet offsets leaves two pad octets before the count of the next
  // sequence.
  std::vector<uint16_t> channel_offsets;
  std::vector<uint16_t> offsets;
  // Travels as a value of its own beside the count that the offsets sequence already carries; the
  // codec does not compare the two, so whoever fills the record keeps them consistent.
  uint32_t offsets_size = 0;
  uint32_t offset_read = 0;
  template <class S, class V>
  static void members(S& s, V& v) {
    v(s.cancel), v(s.channel_offsets), v(s.offsets), v(s.offsets_size), v(s.offset_read);
  }
};

}  // namespace sim
