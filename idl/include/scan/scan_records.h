// The records through which a device that offers only the first scan
// interface describes itself (Scan::GetCapabilities): nested records and
// ranges where the second generation has flat members.
#pragma once
#include "scan/record.h"

// Declared first because ColorMode holds three of these by value.
#define VEK_MEMBERS_RangeValue(M) M(_VEK_Long, minimum) M(_VEK_Long, maximum)
VEK_RECORD(RangeValue);

#define VEK_MEMBERS_ScanWindow(M) \
  M(_VEK_Long, xStart) M(_VEK_Long, xExtent) M(_VEK_Long, yStart) M(_VEK_Long, yExtent)
VEK_RECORD(ScanWindow);

// Three nested ranges stand for the six flat limits of ColorMode2, so indices agree only up to
// bitDepth (5) and again for xResolution against minimumXResolution (6) by position alone. Index 8
// is compressionTypes here but minimumYResolution there; code that goes by index can't serve both.
#define VEK_MEMBERS_ColorMode(M)                                                               \
  M(_VEK_ULong, colorModeType) M(_VEK_Boolean, previewSupported) M(_VEK_Boolean, rgbPixelOrder) \
  M(_VEK_Held<_VEK_ULongSeq>, greyChannels) M(_VEK_Boolean, bwDither) M(_VEK_ULong, bitDepth)   \
  M(_VEK_Held<RangeValue>, xResolution) M(_VEK_Held<RangeValue>, yResolution)                   \
  M(_VEK_Held<_VEK_ULongSeq>, compressionTypes) M(_VEK_Held<RangeValue>, compressionQFactor)
VEK_RECORD(ColorMode);

#define VEK_MEMBERS_AdfProperties(M)                                                               \
  M(_VEK_Boolean, adfReverseOrder) M(_VEK_Boolean, detectEndOfPage) M(_VEK_Boolean, scrollFed) \
  M(_VEK_Held<_VEK_ULongSeq>, duplexOutputOrientations)
VEK_RECORD(AdfProperties);

// The nested window takes index 0, which makes online 1, where InputSource2 has it at 4.
// adfProperties is held by value and so exists for a platen as well, zero and empty until filled.
#define VEK_MEMBERS_InputSource(M)                                                         \
  M(_VEK_Held<ScanWindow>, cleanWindow) M(_VEK_Boolean, online) M(_VEK_ULong, inputSourceType) \
  M(_VEK_Held<_VEK_Sequence<ColorMode>>, colorModes) M(_VEK_Held<AdfProperties>, adfProperties)
VEK_RECORD(InputSource);

// Same names in the same order as ScanCapabilities2; only the element type of inputSources
// differs.
#define VEK_MEMBERS_ScanCapabilities(M)                                                   \
  M(_VEK_Held<_Cindral_String>, modelId) M(_VEK_Held<_VEK_Sequence<InputSource>>, inputSources) \
  M(_VEK_ULong, coordinates) M(_VEK_ULong, maxFrontPanelEntries) M(_VEK_ULong, scanVendor)
VEK_RECORD(ScanCapabilities);
