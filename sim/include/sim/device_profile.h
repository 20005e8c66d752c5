// What the simulated scanner says about itself: its capabilities and the
// answers of the operations that only report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/scan_constants.h"
#include "sim/scan_records.h"

namespace sim {

struct DeviceProfile {
  // The answer of Scan2::GetCapabilities; Scan::GetCapabilities answers the
  // same in the first-generation records.
  ScanCapabilities2 capabilities;
  ScanCapabilities2x capabilities_ex;
  // The answer of GetRealignmentInfo and the offsets GetRealignmentData
  // hands out, at most `offsets_per_reply` per call.
  RealignmentInfo realignment;
  std::vector<uint16_t> column_offsets;
  std::vector<uint16_t> channel_offsets;
  uint32_t offsets_per_reply = 512;
  // GetSpfFile: the result, the file text and its encryption indicator.
  uint32_t spf_result = kScanNotSupported;
  std::string spf_file;
  uint32_t spf_encryption = kSpfNotEncrypted;
  int32_t tma_orientation = kTmaUnplugged;
  // Reserve refuses while another reservation is held, and SubmitJob takes
  // only the holder's tickets. Off by default: broker tests reserve freely.
  bool exclusive_reservation = false;
  uint32_t adf_state = kAdfLoaded;
  // Sheets in the feeder for each job from it (a duplex job scans both sides).
  uint32_t adf_sheets = 3;
};

// A flatbed scanner (letter/A4 platen, up to 1200 dpi) with a duplex
// document feeder (legal length, up to 600 dpi), colour, grey and black and
// white, JPEG for 24-bit colour and 8-bit grey. No realignment, no SPF file.
DeviceProfile DefaultDevice();

// The same capabilities in the records of the first scan interface.
ScanCapabilities FirstGeneration(const ScanCapabilities2& caps);

// Units per inch of a coordinates value; 0 for a value outside 1 to 4.
uint32_t UnitsPerInch(uint32_t coordinates);

}  // namespace sim
