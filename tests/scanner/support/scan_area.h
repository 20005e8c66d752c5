// The scan parameters of a plain area, as a host fills them in for a page.
#pragma once
#include "scanlink/records.h"

#include <cstdint>

// `width` x `length` (1/300 inch) in scan mode `mode` (1 colour, 2 grey) at
// 8 bits per channel and `dpi`, from scan method `method` (0 flatbed, 1 feeder).
inline SCANNER_PARAMETERS ScanArea(uint32_t width, uint32_t length, uint32_t mode = 1, uint16_t dpi = 75,
                                   uint16_t method = 0) {
  SCANNER_PARAMETERS p{};
  p.dwWidth = width;
  p.dwLength = length;
  p.dwScanMode = mode;
  p.byBitsPerChannel = 8;
  p.wXResolution = p.wYResolution = dpi;
  p.wScanMethod = method;
  return p;
}
