// The member tables of the twenty records.
#include "scan/records.h"

#include <cstddef>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// One line per VEK_RECORD: the declaration alone compiles, but _layout() would then be undefined
// at link time.
VEK_RECORD_LAYOUT(RangeValue)
VEK_RECORD_LAYOUT(ScanWindow)
VEK_RECORD_LAYOUT(ColorMode)
VEK_RECORD_LAYOUT(AdfProperties)
VEK_RECORD_LAYOUT(InputSource)
VEK_RECORD_LAYOUT(ScanCapabilities)

VEK_RECORD_LAYOUT(ColorMode2)
VEK_RECORD_LAYOUT(InputSource2)
VEK_RECORD_LAYOUT(ScanCapabilities2)
VEK_RECORD_LAYOUT(Quantization)
VEK_RECORD_LAYOUT(InputSource2x)
VEK_RECORD_LAYOUT(ScanCapabilities2x)

VEK_RECORD_LAYOUT(ScanSettings2)
VEK_RECORD_LAYOUT(ScanSettings)
VEK_RECORD_LAYOUT(IPBinding)
VEK_RECORD_LAYOUT(UsbBinding)
VEK_RECORD_LAYOUT(ScanStatus)
VEK_RECORD_LAYOUT(ScanPacket)
VEK_RECORD_LAYOUT(RealignmentInfo)
VEK_RECORD_LAYOUT(RealignmentData)

ScanSettings::ScanSettings() {
  // Entry 0 is 0 and entry 255 is 255, so the cast loses nothing. ScanSettings2 needs no such
  // ramp, as its table may be empty.
  for (uint32_t i = 0; i < 256; ++i) gammaTable_[i] = static_cast<unsigned char>(i);
}

uint32_t vek_copy_elements(const _VEK_UShortSeq& from, uint16_t* to, uint32_t count) {
  // With count 8 and 5 elements received, 5 are copied and to[5] to to[7] stay as they were.
  const uint32_t copied = count < from.length() ? count : from.length();
  for (uint32_t i = 0; i < copied; ++i) to[i] = from[i];
  return copied;
}
