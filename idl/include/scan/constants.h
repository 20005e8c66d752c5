// The scan service's numbers: operation results and the values of its
// enumeration-like record members. They are plain typed constants, not C++
// enums: the service gave them values that are not ordinals (the platen is 3
// although defined first), and a value outside these lists still travels
// unchanged. TMA orientations are signed, the rest unsigned.
#pragma once
#include <cstdint>

// Results of the Scan, Scan2 and Scan2Ex operations; success equals the
// device client's CINDRAL_SUCCESS.
inline constexpr uint32_t SCAN_SUCCESS = 0;
inline constexpr uint32_t SCAN_INVALID_PARAMETER = 1;
inline constexpr uint32_t SCAN_INSUFFICIENT_RESOURCES = 2;
inline constexpr uint32_t SCAN_INVALID_STATE = 3;  // a job is active, the scanner is busy
inline constexpr uint32_t SCAN_NOT_SUPPORTED = 4;
// What a result-bearing stub returns when its call failed (the pending
// exception says why): the broker status of a communication failure, which
// no service status or state equals.
inline constexpr uint32_t SCAN_CALL_FAILED = 0xF0000001u;

// transportType of the job tickets: how the device reaches the data channel.
inline constexpr uint32_t TRANSPORT_USB = 1;
inline constexpr uint32_t TRANSPORT_IP = 2;

// Input sources, in the order the service defines them.
inline constexpr uint32_t INPUT_SOURCE_PLATEN = 3;
inline constexpr uint32_t INPUT_SOURCE_ADF_SIMPLEX = 1;
inline constexpr uint32_t INPUT_SOURCE_ADF_DUPLEX = 2;
inline constexpr uint32_t INPUT_SOURCE_TMA_FILM = 4;   // negatives
inline constexpr uint32_t INPUT_SOURCE_TMA_SLIDE = 5;  // positives

// Colour modes, in definition order; 7 to 10 are the service's and unused here.
inline constexpr uint32_t COLOR_MODE_SRGB = 1;
inline constexpr uint32_t COLOR_MODE_RGB = 2;
inline constexpr uint32_t COLOR_MODE_SYCC = 4;
inline constexpr uint32_t COLOR_MODE_ADOBE_RGB = 3;
inline constexpr uint32_t COLOR_MODE_ADOBE_YCC = 5;
inline constexpr uint32_t COLOR_MODE_GREY = 6;
inline constexpr uint32_t COLOR_MODE_COLOR_S3L = 11;

// Coordinates: the unit of every area member and resolution.
inline constexpr uint32_t COORDINATES_300 = 1;
inline constexpr uint32_t COORDINATES_600 = 2;
inline constexpr uint32_t COORDINATES_1200 = 3;
inline constexpr uint32_t COORDINATES_2400 = 4;

// Grey channels; 4 is the service's and unused here.
inline constexpr uint32_t GREY_CHANNEL_RED = 1;
inline constexpr uint32_t GREY_CHANNEL_BLUE = 2;
inline constexpr uint32_t GREY_CHANNEL_GREEN = 3;
inline constexpr uint32_t GREY_CHANNEL_NTSC = 5;

inline constexpr uint32_t COMPRESSION_NONE = 1;
inline constexpr uint32_t COMPRESSION_JPEG = 2;
inline constexpr uint32_t COMPRESSION_TIFF = 3;

// Orientations of packets and duplex preferences.
inline constexpr uint32_t ORIENTATION_NORMAL = 1;
inline constexpr uint32_t ORIENTATION_ROT180 = 2;
inline constexpr uint32_t ORIENTATION_ROW_MIRROR = 3;
inline constexpr uint32_t ORIENTATION_VERT_INVERT = 4;

// ScanStatus.adfState: only 2 means paper in the feeder (1 and 3 do not).
inline constexpr uint32_t ADF_STATE_LOADED = 2;

// GetSpfFile's encryption: any other value means encrypted.
inline constexpr uint32_t SPF_NOT_ENCRYPTED = 1;

// The userReadyToScan attribute.
inline constexpr uint32_t USER_READY_IDLE = 1;
inline constexpr uint32_t USER_READY_WAIT = 2;
inline constexpr uint32_t USER_READY_START = 3;

// QueryTMAOrientation's out long, in definition order.
inline constexpr int32_t TMA_BACKING_ON = -1;
inline constexpr int32_t TMA_BAD_HOLDER = -2;
inline constexpr int32_t TMA_UNPLUGGED = -3;
inline constexpr int32_t TMA_FILM = 1;
inline constexpr int32_t TMA_SLIDE = 2;
