// The scan service's numbers as the scanner sends and reads them.
#pragma once
#include <cstdint>
#include <string_view>

namespace sim {

// Operation results.
enum ScanResult : uint32_t {
  kScanSuccess = 0,
  kScanInvalidParameter = 1,
  kScanInsufficientResources = 2,
  kScanInvalidState = 3,
  kScanNotSupported = 4,
};

enum TransportType : uint32_t { kTransportUsb = 1, kTransportIp = 2 };

enum InputSourceType : uint32_t {
  kSourcePlaten = 3,
  kSourceAdfSimplex = 1,
  kSourceAdfDuplex = 2,
  kSourceTmaFilm = 4,
  kSourceTmaSlide = 5,
};

enum ColorModeType : uint32_t {
  kColorSrgb = 1,
  kColorRgb = 2,
  kColorSycc = 4,
  kColorAdobeRgb = 3,
  kColorAdobeYcc = 5,
  kColorGrey = 6,
  kColorS3L = 11,
};

// Units per inch: 300 << (coordinates - 1).
enum Coordinates : uint32_t { kCoords300 = 1, kCoords600 = 2, kCoords1200 = 3, kCoords2400 = 4 };

enum GreyChannel : uint32_t { kGreyRed = 1, kGreyBlue = 2, kGreyGreen = 3, kGreyNtsc = 5 };

enum Compression : uint32_t { kCompressionNone = 1, kCompressionJpeg = 2, kCompressionTiff = 3 };

enum Orientation : uint32_t {
  kOrientationNormal = 1,
  kOrientationRot180 = 2,
  kOrientationRowMirror = 3,
  kOrientationVertInvert = 4,
};

// Only 2 means paper in the feeder; 1 and 3 are the service's other states.
enum AdfState : uint32_t { kAdfNotLoaded = 1, kAdfLoaded = 2, kAdfOther = 3 };

enum SpfEncryption : uint32_t { kSpfNotEncrypted = 1 };

enum UserReadyToScan : uint32_t { kUserIdle = 1, kUserWait = 2, kUserStart = 3 };

enum TmaOrientation : int32_t {
  kTmaBackingOn = -1,
  kTmaBadHolder = -2,
  kTmaUnplugged = -3,
  kTmaFilm = 1,
  kTmaSlide = 2,
};

// Repository ids of the four interfaces.
inline constexpr std::string_view kDeviceId = "IDL:Device:1.0";
inline constexpr std::string_view kScanId = "IDL:Scan:1.0";
inline constexpr std::string_view kScan2Id = "IDL:Scan2:1.0";
inline constexpr std::string_view kScan2ExId = "IDL:Scan2Ex:1.0";

}  // namespace sim
