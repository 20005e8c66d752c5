// The capability records of the Scan2 and Scan2Ex interfaces
// (Scan2::GetCapabilities, Scan2Ex::GetCapabilitiesEx).
#pragma once
#include "scan/record.h"

// One colour mode that an input source offers.
#define VEK_MEMBERS_ColorMode2(M)                                                                  \
  M(_VEK_ULong, colorModeType) M(_VEK_Boolean, previewSupported) M(_VEK_Boolean, rgbPixelOrder)     \
  M(_VEK_Held<_VEK_ULongSeq>, greyChannels) M(_VEK_Boolean, bwDither) M(_VEK_ULong, bitDepth)       \
  M(_VEK_Long, minimumXResolution) M(_VEK_Long, maximumXResolution) M(_VEK_Long, minimumYResolution) \
  M(_VEK_Long, maximumYResolution) M(_VEK_Held<_VEK_ULongSeq>, compressionTypes)                    \
  M(_VEK_Long, minCompressionQFactor) M(_VEK_Long, maxCompressionQFactor)
// The order of this list is the order on the wire and the index that set_member and
// member_reference take, so moving or inserting a member changes how a reply is read.
// colorModeType is 0, bitDepth 5 and the last, maxCompressionQFactor, 12.
VEK_RECORD(ColorMode2);

// One input source: platen, document feeder or transparency adapter.
#define VEK_MEMBERS_InputSource2(M)                                                               \
  M(_VEK_Long, xStart) M(_VEK_Long, xExtent) M(_VEK_Long, yStart) M(_VEK_Long, yExtent)              \
  M(_VEK_Boolean, online) M(_VEK_ULong, inputSourceType) M(_VEK_Held<_VEK_Sequence<ColorMode2>>, colorModes) \
  M(_VEK_Boolean, adfReverseOrder) M(_VEK_Boolean, detectEndOfPage) M(_VEK_Boolean, scrollFed)         \
  M(_VEK_Held<_VEK_ULongSeq>, duplexOutputOrientations)
// The feeder members are plain fields, so a platen's record carries them too; inputSourceType
// tells whether they matter.
VEK_RECORD(InputSource2);

// The root of the Scan2 tree. coordinates gives the unit in which the nested windows and
// resolutions are to be read.
#define VEK_MEMBERS_ScanCapabilities2(M)                                                    \
  M(_VEK_Held<_Cindral_String>, modelId) M(_VEK_Held<_VEK_Sequence<InputSource2>>, inputSources) \
  M(_VEK_ULong, coordinates) M(_VEK_ULong, maxFrontPanelEntries) M(_VEK_ULong, scanVendor)
VEK_RECORD(ScanCapabilities2);

// The spelling here becomes the accessor, the name in the type object and the label in a dump,
// hence the capitals of NumCCD and Multiplier.
#define VEK_MEMBERS_Quantization(M)                                                          \
  M(_VEK_ULong, colorModeType) M(_VEK_ULong, bitDepth) M(_VEK_Long, minQuantRes) M(_VEK_Long, maxQuantRes) \
  M(_VEK_Long, NumCCD) M(_VEK_Long, Multiplier)
VEK_RECORD(Quantization);

// Holds no window or colour modes; inputSourceType is the member it has in common with
// InputSource2.
#define VEK_MEMBERS_InputSource2x(M)                                                              \
  M(_VEK_Boolean, needsQuantization) M(_VEK_ULong, inputSourceType)                                 \
  M(_VEK_Held<_VEK_Sequence<Quantization>>, quantization) M(_VEK_Long, xMagCorrect)
VEK_RECORD(InputSource2x);

// mayNeedRealignment: only when it is non-zero does a scan ask for realignment info.
#define VEK_MEMBERS_ScanCapabilities2x(M)                                  \
  M(_VEK_Held<_Cindral_String>, modelId) M(_VEK_ULong, mayNeedRealignment) \
  M(_VEK_Held<_VEK_Sequence<InputSource2x>>, inputSources)
// mayNeedRealignment is a full unsigned long on the wire, unlike needsQuantization, which travels
// as one octet; exchanging the two forms would shift what follows.
VEK_RECORD(ScanCapabilities2x);
