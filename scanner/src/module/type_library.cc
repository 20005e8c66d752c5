/*
 * Describes the COM type library as constant tables: interfaces with their method signatures,
 * records with their field layouts, and one enumeration. Method and field arrays come first,
 * kInterfaces and kRecords gather them, and DriverTypeLibrary hands out a single object that
 * refers to them all. Names, parameter lists and field types are plain text that the compiler does
 * not compare with the real declarations, while offsets, sizes, interface ids and enumeration
 * values are taken from the headers. A change to an interface or record therefore has to be
 * repeated here by hand.
 */
#include "module/type_library.h"

#include "scanlink/interfaces.h"

#include <cstddef>

namespace {

// Builds one field row: the name is the member's own spelling and the offset is measured on the
// compiled struct, so renaming a member breaks the build instead of leaving a stale row. Type and
// count are not checked. The type is the IDL spelling, in which unsigned long means 32 bits, and
// the count is a number of elements, 1 for a plain member. The layout examples below assume
// natural alignment; the real offsets follow whatever packing the structs are declared with.
#define FIELD(record, field, type, count) \
  TypeLibField { #field, type, static_cast<uint32_t>(offsetof(record, field)), count }

// A session handle ties these calls together: OpenScannerSession returns it through phSession and
// the other methods take it as their first argument. Each signature ends with an [out] error code,
// in addition to the HRESULT that COM methods return. ReadScan and ReadScanEx differ in that the
// second also reports the number of bytes read. A type library lists methods in vtable order after
// the three of IUnknown, so the first row stands for slot 3 and the seventeenth for slot 19;
// inserting a row in the middle would shift those after it.
constexpr TypeLibMethod kIScannerMethods[] = {
    {"OpenScannerSession", "[in] LPWSTR pszDevName, [in] unsigned long dwDevIOType, [out] unsigned long* phSession, [out] unsigned long* pdwErrorCode"},
    {"CloseScannerSession", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"LockScanner", "[in] unsigned long hSession, [in] unsigned short wLockType, [in] unsigned long dwTimeout, [out] unsigned long* pdwErrorCode"},
    {"UnlockScanner", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"GetLampStatus", "[in] unsigned long hSession, [out] unsigned char* pbLampOn, [out] unsigned long* pdwErrorCode"},
    {"LampOn", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"LampOff", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"GetScannerCapabilities", "[in] unsigned long hSession, [out] SCANNER_CAPABILITIES* pScannerCapabilities, [out] unsigned long* pdwErrorCode"},
    {"GetBufferInfo", "[in] unsigned long hSession, [in] SCANNER_PARAMETERS* pScanParam, [out] BUFFER_INFO* pBufferInfo, [out] unsigned long* pdwdErrorCode"},
    {"InitializeScanner", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"ResetScanner", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"SetScannerParameters", "[in] unsigned long hSession, [in] SCANNER_PARAMETERS* pScanParam, [out] unsigned long* pdwErrorCode"},
    {"SetGammaTable", "[in] unsigned long hSession, [in] unsigned long uSz, [in] unsigned char* pbyRed, [in] unsigned char* pbyGreen, [in] unsigned char* pbyBlue, [out] unsigned long* pdwErrorCode"},
    {"StartScan", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"StopScan", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"ReadScan", "[in] unsigned long hSession, [out] unsigned char* pbyBuffer, [in] unsigned long dwBytes, [out] unsigned long* pdwErrorCode"},
    {"ReadScanEx", "[in] unsigned long hSession, [out] unsigned char* pbyBuffer, [in] unsigned long dwBytes, [out] unsigned long* pdwBytesRead, [out] unsigned long* pdwErrorCode"},
};
// Also the base of IADF2, and through it of IADF3, so a row added here would move the slots of
// both derived interfaces. Its own three rows stand for slots 3 to 5.
constexpr TypeLibMethod kIADFMethods[] = {
    {"GetADFCapabilities", "[in] unsigned long hSession, [out] ADF_CAPABILITIES* pADFCapabilities, [out] unsigned long* pdwErrorCode"},
    {"ADFPaperFeed", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"ADFIsReady", "[in] unsigned long hSession, [out] unsigned char* pbIsReady, [out] unsigned long* pdwErrorCode"},
};
// Holds only what IADF2 adds; the inherited IADF methods are found through the base name in
// kInterfaces and must not be repeated. The rows stand for slots 6 to 9. ADF2PaperFeed does not
// replace ADFPaperFeed: it is a separate method with an extra [out] length.
constexpr TypeLibMethod kIADF2Methods[] = {
    {"GetADF2Capabilities", "[in] unsigned long hSession, [out] ADF2_CAPABILITIES* pADF2Capabilities, [out] unsigned long* pdwErrorCode"},
    {"SetADFOptions", "[in] unsigned long hSession, [in] unsigned long dwADFOptionsSelected, [out] unsigned long* pdwErrorCode"},
    {"ADFEjectMedia", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"ADF2PaperFeed", "[in] unsigned long hSession, [out] unsigned long* pdwLength, [out] unsigned long* pdwErrorCode"},
};
// The additions of IADF3 alone, slots 10 to 14, which brings the whole chain to 15 methods: three
// of IUnknown, then 3, 4 and 5. The toggle state is returned through a pointer and set by value,
// both as an unsigned char.
constexpr TypeLibMethod kIADF3Methods[] = {
    {"GetADF3Capabilities", "[in] unsigned long hSession, [out] ADF3_CAPABILITIES* pADF3Capabilities, [out] unsigned long* pdwErrorCode"},
    {"GetHWDuplexToggleState", "[in] unsigned long hSession, [out] unsigned char* pbyState, [out] unsigned long* pdwErrorCode"},
    {"SetHWDuplexToggleState", "[in] unsigned long hSession, [in] unsigned char byState, [out] unsigned long* pdwErrorCode"},
    {"ADFStartJob", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"ADFEndJob", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
};
// The type and the longevity are set by one value each, while SetCompressionOption takes an option
// together with its value, so further options need no new method.
constexpr TypeLibMethod kICompressionMethods[] = {
    {"GetCompressionCapabilities", "[in] unsigned long hSession, [out] COMPRESSION_CAPABILITIES* pCompressionCapabilities, [out] unsigned long* pdwErrorCode"},
    {"SetCompressionType", "[in] unsigned long hSession, [in] unsigned long dwType, [out] unsigned long* pdwErrorCode"},
    {"SetCompressionLongevity", "[in] unsigned long hSession, [in] unsigned long dwLongevity, [out] unsigned long* pdwErrorCode"},
    {"SetCompressionOption", "[in] unsigned long hSession, [in] unsigned long dwCompOption, [in] unsigned long dwValue, [out] unsigned long* pdwErrorCode"},
};
// Both calls look a property up by a tag string and differ in the kind of answer. The string comes
// back through an LPWSTR*, so the method supplies the pointer and the caller passes no buffer or
// size; the number is written straight into the caller's variable.
constexpr TypeLibMethod kIHWPropertyMethods[] = {
    {"GetHWPropString", "[in] unsigned long hSession, [in] LPWSTR pszTagString, [out] LPWSTR* ppszString, [out] unsigned long* pdwErrorCode"},
    {"GetHWPropValue", "[in] unsigned long hSession, [in] LPWSTR pszTagString, [out] unsigned long* pdwValue, [out] unsigned long* pdwErrorCode"},
};
// Values and strings are each read and written by a dwVariable selector, and the string pair also
// carries a size in bytes, not in characters. SetControlPanelDestinationString is the exception:
// it selects by index and passes no size, so the length can come only from the string itself.
constexpr TypeLibMethod kIControlPanelMethods[] = {
    {"GetControlPanelCapabilities", "[in] unsigned long hSession, [out] CONTROL_PANEL_CAPABILITIES* pCapabilities, [out] unsigned long* pdwErrorCode"},
    {"GetControlPanelValue", "[in] unsigned long hSession, [in] unsigned long dwVariable, [out] unsigned long* pdwValue, [out] unsigned long* pdwErrorCode"},
    {"SetControlPanelValue", "[in] unsigned long hSession, [in] unsigned long dwVariable, [in] unsigned long dwValue, [out] unsigned long* pdwErrorCode"},
    {"SetCodePage", "[in] unsigned long hSession, [in] unsigned long dwValue, [out] unsigned long* pdwErrorCode"},
    {"GetControlPanelString", "[in] unsigned long hSession, [in] unsigned long dwVariable, [out] LPWSTR* ppszString, [out] unsigned long* pdwBytes, [out] unsigned long* pdwErrorCode"},
    {"SetControlPanelString", "[in] unsigned long hSession, [in] unsigned long dwVariable, [in] LPWSTR pszString, [in] unsigned long dwBytes, [out] unsigned long* pdwErrorCode"},
    {"SetControlPanelDestinationString", "[in] unsigned long hSession, [in] unsigned long dwIndex, [in] LPWSTR pszString, [out] unsigned long* pdwErrorCode"},
};
// URS_STATE in the last two signatures is the enumeration listed in kUrsState. The link is by name
// only, so this text and the name given in DriverTypeLibrary have to stay the same.
constexpr TypeLibMethod kIReserveMethods[] = {
    {"JobReserveHW", "[in] unsigned long hSession, [in] unsigned long dwTimeout, [out] unsigned long* pdwErrorCode"},
    {"JobReleaseHW", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"GetUserReadyToScanState", "[in] unsigned long hSession, [out] URS_STATE* pbyState, [out] unsigned long* pdwErrorCode"},
    {"SetUserReadyToScanState", "[in] unsigned long hSession, [in] URS_STATE byState, [out] unsigned long* pdwErrorCode"},
};
// GetSPFData takes the size before the buffer, the reverse of ReadScan, where the buffer comes
// first. SPF_CAPABILITIES, filled by the other method, has a dwSPFsize field.
constexpr TypeLibMethod kISPFMethods[] = {
    {"GetSPFCapabilities", "[in] unsigned long hSession, [out] SPF_CAPABILITIES* pSPFcaps, [out] unsigned long* pdwErrorCode"},
    {"GetSPFData", "[in] unsigned long hSession, [in] unsigned long dwSize, [out] unsigned char* pbySPFdata, [out] unsigned long* pdwErrorCode"},
};
// The root of the XPA chain, slots 3 to 6. It can switch the lamp but not ask for its state; that
// query is the one method IXPA2 adds.
constexpr TypeLibMethod kIXPAMethods[] = {
    {"GetXPACapabilities", "[in] unsigned long hSession, [out] XPA_CAPABILITIES* pXPACapabilities, [out] unsigned long* pdwErrorCode"},
    {"XPAIsReady", "[in] unsigned long hSession, [out] unsigned char* pbIsReady, [out] unsigned long* pdwErrorCode"},
    {"XPALampOn", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
    {"XPALampOff", "[in] unsigned long hSession, [out] unsigned long* pdwErrorCode"},
};
// A single row, yet still an array, because kInterfaces takes a table for each interface. It
// stands for slot 7, after the four methods of IXPA.
constexpr TypeLibMethod kIXPA2Methods[] = {
    {"GetXPALampStatus", "[in] unsigned long hSession, [out] unsigned char* pbLampOn, [out] unsigned long* pdwErrorCode"},
};
// Slots 8 to 11 of the chain. Capabilities are split over three calls here: one for the unit, one
// for a template and one for a medium, the last two selected by an unsigned short. TemplateDetect
// returns a template in that same width, matching the wTemplate argument of
// GetTemplateCapabilities.
constexpr TypeLibMethod kIXPA3Methods[] = {
    {"GetXPA3Capabilities", "[in] unsigned long hSession, [out] XPA3_CAPABILITIES* pXPA3Caps, [out] unsigned long* pdwErrorCode"},
    {"GetTemplateCapabilities", "[in] unsigned long hSession, [in] unsigned short wTemplate, [out] TEMPLATE_CAPABILITIES* pTemplateCaps, [out] unsigned long* pdwErrorCode"},
    {"GetMediaCapabilities", "[in] unsigned long hSession, [in] unsigned short wMedia, [out] MEDIA_CAPABILITIES* pMediaCaps, [out] unsigned long* pdwErrorCode"},
    {"TemplateDetect", "[in] unsigned long hSession, [out] unsigned short* pwTemplate, [out] unsigned long* pdwErrorCode"},
};

// Used as a nested record by SCANNER_PARAMETERS, so these offsets count from the start of the
// tonemap member and not from the outer record. By the listed types the fields take 2 + 1 + 1 + 2
// + 2 = 8 bytes at offsets 0, 2, 3, 4 and 6, with no padding.
constexpr TypeLibField kTONEMAP_PARAMETERSFields[] = {
    FIELD(TONEMAP_PARAMETERS, wGamma, "unsigned short", 1),
    FIELD(TONEMAP_PARAMETERS, byBrightness, "unsigned char", 1),
    FIELD(TONEMAP_PARAMETERS, byContrast, "unsigned char", 1),
    FIELD(TONEMAP_PARAMETERS, wHighlight, "unsigned short", 1),
    FIELD(TONEMAP_PARAMETERS, wShadow, "unsigned short", 1),
};
// Shows why offsets are measured and not summed. The model number and the five unsigned shorts
// after it end at byte 26, but dwMaximumWidth needs a multiple of 4 and lands at 28.
// dwGammaBytesPerEntry is an unsigned short in spite of its prefix, here and in the other records
// that have it. A field carved out of wReserved has to lower its count of 12 by the same number of
// bytes, or the record grows and callers built against the old size no longer match.
constexpr TypeLibField kSCANNER_CAPABILITIESFields[] = {
    FIELD(SCANNER_CAPABILITIES, byModelNumber, "unsigned char", 16),
    FIELD(SCANNER_CAPABILITIES, wLampWarmupTime, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wOpticalResolution, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wMaximumXResolution, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wMaximumYResolution, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wMinimumResolution, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, dwMaximumWidth, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, dwMinimumWidth, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, dwMaximumHeight, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, dwMinimumHeight, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, wRawPixelOrder, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wPixelPacking, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, dwScanModesSupported, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, dwScanOptionsSupported, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, wGreyChannelsSupported, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wPaperPath, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wGammaTableSize, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, byColorBitsPerChannel, "unsigned char", 8),
    FIELD(SCANNER_CAPABILITIES, byGreyBitsPerChannel, "unsigned char", 8),
    FIELD(SCANNER_CAPABILITIES, dwGammaEntriesPerChannel, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, dwGammaMaxEntryValue, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, dwGammaBytesPerEntry, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, wMaxGreyCCDResolution, "unsigned short", 1),
    FIELD(SCANNER_CAPABILITIES, dwMaxRotationBytes, "unsigned long", 1),
    FIELD(SCANNER_CAPABILITIES, byCanSharpen, "unsigned char", 1),
    FIELD(SCANNER_CAPABILITIES, byCanSmooth, "unsigned char", 1),
    FIELD(SCANNER_CAPABILITIES, cSharpSmoothDefault, "char", 1),
    FIELD(SCANNER_CAPABILITIES, byNoiseRemovalDefault, "unsigned char", 1),
    FIELD(SCANNER_CAPABILITIES, wReserved, "unsigned short", 12),
};
// The one record here that callers fill in: GetBufferInfo and SetScannerParameters both take it as
// [in]. The small reserved fields hold alignment. byReserved1 at 25 puts wXResolution at 26;
// further on, tonemap starts at 42, four single bytes fill 50 to 53, and wReserved at 54 brings
// dwPageWidth to 56 without a gap. Its tonemap row names a record type instead of a basic one, so
// a reader has to look that name up in kRecords.
constexpr TypeLibField kSCANNER_PARAMETERSFields[] = {
    FIELD(SCANNER_PARAMETERS, dwLeft, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, dwTop, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, dwWidth, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, dwLength, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, dwScanMode, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, dwScanOptions, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, byBitsPerChannel, "unsigned char", 1),
    FIELD(SCANNER_PARAMETERS, byReserved1, "unsigned char", 1),
    FIELD(SCANNER_PARAMETERS, wXResolution, "unsigned short", 1),
    FIELD(SCANNER_PARAMETERS, wYResolution, "unsigned short", 1),
    FIELD(SCANNER_PARAMETERS, wGreyChannel, "unsigned short", 1),
    FIELD(SCANNER_PARAMETERS, wScanMethod, "unsigned short", 1),
    FIELD(SCANNER_PARAMETERS, dwBWThreshold, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, wFeedEdge, "unsigned short", 1),
    FIELD(SCANNER_PARAMETERS, tonemap, "TONEMAP_PARAMETERS", 1),
    FIELD(SCANNER_PARAMETERS, cSharpSmoothLevel, "char", 1),
    FIELD(SCANNER_PARAMETERS, byNoiseRemovalLevel, "unsigned char", 1),
    FIELD(SCANNER_PARAMETERS, byContentType, "unsigned char", 1),
    FIELD(SCANNER_PARAMETERS, byReserved2, "unsigned char", 1),
    FIELD(SCANNER_PARAMETERS, wReserved, "unsigned short", 1),
    FIELD(SCANNER_PARAMETERS, dwPageWidth, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, dwPageHeight, "unsigned long", 1),
    FIELD(SCANNER_PARAMETERS, dwReserved, "unsigned long", 5),
};
// Made of 32-bit values only, so there is nothing to pad: offsets 0, 4 and 8, then ten reserved
// values from 12, 52 bytes in all. GetBufferInfo fills it from a set of scan parameters.
constexpr TypeLibField kBUFFER_INFOFields[] = {
    FIELD(BUFFER_INFO, dwPixelWidth, "unsigned long", 1),
    FIELD(BUFFER_INFO, dwPixelHeight, "unsigned long", 1),
    FIELD(BUFFER_INFO, dwBytesPerLine, "unsigned long", 1),
    FIELD(BUFFER_INFO, dwReserved, "unsigned long", 10),
};
// Close to SCANNER_CAPABILITIES but not interchangeable with it. The leading byHasADF moves the
// model number to offset 1, so it ends at 17 and wADFType starts at 18 after one byte of padding.
// The lamp warm-up, pixel order, pixel packing, paper path and rotation buffer fields are absent.
constexpr TypeLibField kADF_CAPABILITIESFields[] = {
    FIELD(ADF_CAPABILITIES, byHasADF, "unsigned char", 1),
    FIELD(ADF_CAPABILITIES, byModelNumber, "unsigned char", 16),
    FIELD(ADF_CAPABILITIES, wADFType, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, wOpticalResolution, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, wMaximumXResolution, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, wMaximumYResolution, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, wMinimumResolution, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, dwMaximumWidth, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, dwMinimumWidth, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, dwMaximumHeight, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, dwMinimumHeight, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, dwScanModesSupported, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, dwScanOptionsSupported, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, wGreyChannelsSupported, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, wGammaTableSize, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, byColorBitsPerChannel, "unsigned char", 8),
    FIELD(ADF_CAPABILITIES, byGreyBitsPerChannel, "unsigned char", 8),
    FIELD(ADF_CAPABILITIES, dwGammaEntriesPerChannel, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, dwGammaMaxEntryValue, "unsigned long", 1),
    FIELD(ADF_CAPABILITIES, dwGammaBytesPerEntry, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, wMaxGreyCCDResolution, "unsigned short", 1),
    FIELD(ADF_CAPABILITIES, byCanSharpen, "unsigned char", 1),
    FIELD(ADF_CAPABILITIES, byCanSmooth, "unsigned char", 1),
    FIELD(ADF_CAPABILITIES, cSharpSmoothDefault, "char", 1),
    FIELD(ADF_CAPABILITIES, byNoiseRemovalDefault, "unsigned char", 1),
    FIELD(ADF_CAPABILITIES, wReserved, "unsigned short", 14),
};
// Not an extension of ADF_CAPABILITIES, although IADF2 extends IADF. The two match only through
// wADFType; the detection flags and dwADFOptionsSupported come next and push the resolutions back,
// and wGammaTableSize is gone. A buffer filled by GetADF2Capabilities must therefore not be read
// through the older record. Duplex scanning has its own width and height limits, and long pages
// have separate maximum heights for simplex and duplex.
constexpr TypeLibField kADF2_CAPABILITIESFields[] = {
    FIELD(ADF2_CAPABILITIES, byHasADF, "unsigned char", 1),
    FIELD(ADF2_CAPABILITIES, byModelNumber, "unsigned char", 16),
    FIELD(ADF2_CAPABILITIES, wADFType, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, byADFCanDetectEndOfPage, "unsigned char", 1),
    FIELD(ADF2_CAPABILITIES, byADFFeedCanDetectLengthOfPage, "unsigned char", 1),
    FIELD(ADF2_CAPABILITIES, dwADFOptionsSupported, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, wOpticalResolution, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, wMaximumXResolution, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, wMaximumYResolution, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, wMinimumResolution, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, dwMaximumWidth, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwMinimumWidth, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwMaximumHeight, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwMinimumHeight, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwDuplexMaximumWidth, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwDuplexMinimumWidth, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwDuplexMaximumHeight, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwDuplexMinimumHeight, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwScanModesSupported, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwScanOptionsSupported, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, wGreyChannelsSupported, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, byColorBitsPerChannel, "unsigned char", 8),
    FIELD(ADF2_CAPABILITIES, byGreyBitsPerChannel, "unsigned char", 8),
    FIELD(ADF2_CAPABILITIES, dwGammaEntriesPerChannel, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwGammaMaxEntryValue, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwGammaBytesPerEntry, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, wMaxGreyCCDResolution, "unsigned short", 1),
    FIELD(ADF2_CAPABILITIES, dwLongPageMaximumHeight, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwDuplexLongPageMaximumHeight, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, dwOverscanYDelta, "unsigned long", 1),
    FIELD(ADF2_CAPABILITIES, byCanSharpen, "unsigned char", 1),
    FIELD(ADF2_CAPABILITIES, byCanSmooth, "unsigned char", 1),
    FIELD(ADF2_CAPABILITIES, cSharpSmoothDefault, "char", 1),
    FIELD(ADF2_CAPABILITIES, byNoiseRemovalDefault, "unsigned char", 1),
    FIELD(ADF2_CAPABILITIES, wReserved, "unsigned short", 31),
};
// Matches ADF2_CAPABILITIES only up to byADFFeedCanDetectLengthOfPage. The duplex toggle and
// reverse order fields come before the options, which moves dwADFOptionsSupported from offset 24
// to 28 and shifts everything behind it. Feeder capacity and rotation are the other additions,
// placed before the long page limits. The three ADF records need separate edits when a shared
// field changes, since no table is built from another.
constexpr TypeLibField kADF3_CAPABILITIESFields[] = {
    FIELD(ADF3_CAPABILITIES, byHasADF, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, byModelNumber, "unsigned char", 16),
    FIELD(ADF3_CAPABILITIES, wADFType, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, byADFCanDetectEndOfPage, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, byADFFeedCanDetectLengthOfPage, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, byHasHWDuplexToggle, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, wHWDuplexToggleType, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, byADFReverseOrder, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, dwADFOptionsSupported, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, wOpticalResolution, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, wMaximumXResolution, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, wMaximumYResolution, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, wMinimumResolution, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, dwMaximumWidth, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwMinimumWidth, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwMaximumHeight, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwMinimumHeight, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwDuplexMaximumWidth, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwDuplexMinimumWidth, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwDuplexMaximumHeight, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwDuplexMinimumHeight, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwScanModesSupported, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwScanOptionsSupported, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, wGreyChannelsSupported, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, byColorBitsPerChannel, "unsigned char", 8),
    FIELD(ADF3_CAPABILITIES, byGreyBitsPerChannel, "unsigned char", 8),
    FIELD(ADF3_CAPABILITIES, dwGammaEntriesPerChannel, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwGammaMaxEntryValue, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwGammaBytesPerEntry, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, wMaxGreyCCDResolution, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, wMaxFeederCapacity, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, wRotation, "unsigned short", 1),
    FIELD(ADF3_CAPABILITIES, dwLongPageMaximumHeight, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwDuplexLongPageMaximumHeight, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, dwOverscanYDelta, "unsigned long", 1),
    FIELD(ADF3_CAPABILITIES, byCanSharpen, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, byCanSmooth, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, cSharpSmoothDefault, "char", 1),
    FIELD(ADF3_CAPABILITIES, byNoiseRemovalDefault, "unsigned char", 1),
    FIELD(ADF3_CAPABILITIES, wReserved, "unsigned short", 30),
};
// One unsigned short sits among 32-bit values: wMaxHWCompressionResolution is at 24 and the next
// field at 28, with two bytes of padding between. The three dwExclude fields keep colour,
// greyscale and black-and-white apart, next to the overall dwTypesOfCompression.
constexpr TypeLibField kCOMPRESSION_CAPABILITIESFields[] = {
    FIELD(COMPRESSION_CAPABILITIES, dwTypesOfCompression, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwDefaultCompressionType, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwCompressionLongevity, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwJPEGLevelMinimum, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwJPEGLevelMaximum, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwCompressionOptions, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, wMaxHWCompressionResolution, "unsigned short", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwExcludeColorCompressionTypes, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwExcludeGreyscaleCompressionTypes, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, dwExcludeBWCompressionTypes, "unsigned long", 1),
    FIELD(COMPRESSION_CAPABILITIES, wReserved, "unsigned short", 12),
};
// Counts are elements, not bytes: 32 unsigned shorts take 64 bytes, from 16 to 79, and 16 unsigned
// longs take another 64, from 80 to 143. dwMaxDestinationListEntryLength is an unsigned short in
// spite of its prefix, so dwSupportedLCDlanguages at 152 follows it after two bytes of padding.
constexpr TypeLibField kCONTROL_PANEL_CAPABILITIESFields[] = {
    FIELD(CONTROL_PANEL_CAPABILITIES, byHasControlPanel, "unsigned char", 1),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwSupportedValues, "unsigned long", 1),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwSupportedStrings, "unsigned long", 1),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwCurrentCodePage, "unsigned long", 1),
    FIELD(CONTROL_PANEL_CAPABILITIES, wMaxStringCharacters, "unsigned short", 32),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwSupportedCodePages, "unsigned long", 16),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwDestinationListEntries, "unsigned long", 1),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwMaxDestinationListEntryLength, "unsigned short", 1),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwSupportedLCDlanguages, "unsigned long", 1),
    FIELD(CONTROL_PANEL_CAPABILITIES, dwReserved, "unsigned long", 9),
};
// byEncrypted at 4 is followed by three bytes of padding, as the reserved values start at 8. The
// fields add up to 45 bytes while the record takes 48.
constexpr TypeLibField kSPF_CAPABILITIESFields[] = {
    FIELD(SPF_CAPABILITIES, dwSPFsize, "unsigned long", 1),
    FIELD(SPF_CAPABILITIES, byEncrypted, "unsigned char", 1),
    FIELD(SPF_CAPABILITIES, dwReserved, "unsigned long", 10),
};
// Follows the field order of ADF_CAPABILITIES with two differences: wLampWarmupTime stands where
// wADFType was, and wRotation is inserted before wMaxGreyCCDResolution. The reserve is 13 instead
// of 14, which makes up for the inserted field, so both records list the same number of bytes
// though their fields do not line up to the end.
constexpr TypeLibField kXPA_CAPABILITIESFields[] = {
    FIELD(XPA_CAPABILITIES, byHasXPA, "unsigned char", 1),
    FIELD(XPA_CAPABILITIES, byModelNumber, "unsigned char", 16),
    FIELD(XPA_CAPABILITIES, wLampWarmupTime, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, wOpticalResolution, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, wMaximumXResolution, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, wMaximumYResolution, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, wMinimumResolution, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, dwMaximumWidth, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, dwMinimumWidth, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, dwMaximumHeight, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, dwMinimumHeight, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, dwScanModesSupported, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, dwScanOptionsSupported, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, wGreyChannelsSupported, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, wGammaTableSize, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, byColorBitsPerChannel, "unsigned char", 8),
    FIELD(XPA_CAPABILITIES, byGreyBitsPerChannel, "unsigned char", 8),
    FIELD(XPA_CAPABILITIES, dwGammaEntriesPerChannel, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, dwGammaMaxEntryValue, "unsigned long", 1),
    FIELD(XPA_CAPABILITIES, dwGammaBytesPerEntry, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, wRotation, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, wMaxGreyCCDResolution, "unsigned short", 1),
    FIELD(XPA_CAPABILITIES, byCanSharpen, "unsigned char", 1),
    FIELD(XPA_CAPABILITIES, byCanSmooth, "unsigned char", 1),
    FIELD(XPA_CAPABILITIES, cSharpSmoothDefault, "char", 1),
    FIELD(XPA_CAPABILITIES, byNoiseRemovalDefault, "unsigned char", 1),
    FIELD(XPA_CAPABILITIES, wReserved, "unsigned short", 13),
};
// Begins like XPA_CAPABILITIES through wLampWarmupTime and then departs from it. Sizes,
// resolutions and scan modes are not here: the sizes are in TEMPLATE_CAPABILITIES and the other
// two in MEDIA_CAPABILITIES, each fetched by its own IXPA3 call.
constexpr TypeLibField kXPA3_CAPABILITIESFields[] = {
    FIELD(XPA3_CAPABILITIES, byHasXPA, "unsigned char", 1),
    FIELD(XPA3_CAPABILITIES, byModelNumber, "unsigned char", 16),
    FIELD(XPA3_CAPABILITIES, wLampWarmupTime, "unsigned short", 1),
    FIELD(XPA3_CAPABILITIES, byCanDetectTemplate, "unsigned char", 1),
    FIELD(XPA3_CAPABILITIES, wNumTemplates, "unsigned short", 1),
    FIELD(XPA3_CAPABILITIES, dwMaxRotationBytes, "unsigned long", 1),
    FIELD(XPA3_CAPABILITIES, wReserved, "unsigned short", 18),
};
// The size limits and orientation of one template. byDefaultMediaType is a single byte, whereas
// GetMediaCapabilities takes its medium as an unsigned short. The width after it starts at 4,
// behind three bytes of padding.
constexpr TypeLibField kTEMPLATE_CAPABILITIESFields[] = {
    FIELD(TEMPLATE_CAPABILITIES, byDefaultMediaType, "unsigned char", 1),
    FIELD(TEMPLATE_CAPABILITIES, dwMaximumWidth, "unsigned long", 1),
    FIELD(TEMPLATE_CAPABILITIES, dwMinimumWidth, "unsigned long", 1),
    FIELD(TEMPLATE_CAPABILITIES, dwMaximumHeight, "unsigned long", 1),
    FIELD(TEMPLATE_CAPABILITIES, dwMinimumHeight, "unsigned long", 1),
    FIELD(TEMPLATE_CAPABILITIES, wRotation, "unsigned short", 1),
    FIELD(TEMPLATE_CAPABILITIES, byMirror, "unsigned char", 1),
    FIELD(TEMPLATE_CAPABILITIES, wTemplateType, "unsigned short", 1),
    FIELD(TEMPLATE_CAPABILITIES, wReserved, "unsigned short", 19),
};
// The scan properties of one medium, without a model number or size limits. wMaxGreyCCDResolution
// stands up front with the resolutions, unlike in the other records, where it follows the gamma
// fields. The five leading unsigned shorts end at 10, so dwScanModesSupported starts at 12.
constexpr TypeLibField kMEDIA_CAPABILITIESFields[] = {
    FIELD(MEDIA_CAPABILITIES, wOpticalResolution, "unsigned short", 1),
    FIELD(MEDIA_CAPABILITIES, wMaximumXResolution, "unsigned short", 1),
    FIELD(MEDIA_CAPABILITIES, wMaximumYResolution, "unsigned short", 1),
    FIELD(MEDIA_CAPABILITIES, wMinimumResolution, "unsigned short", 1),
    FIELD(MEDIA_CAPABILITIES, wMaxGreyCCDResolution, "unsigned short", 1),
    FIELD(MEDIA_CAPABILITIES, dwScanModesSupported, "unsigned long", 1),
    FIELD(MEDIA_CAPABILITIES, dwScanOptionsSupported, "unsigned long", 1),
    FIELD(MEDIA_CAPABILITIES, wGreyChannelsSupported, "unsigned short", 1),
    FIELD(MEDIA_CAPABILITIES, byColorBitsPerChannel, "unsigned char", 8),
    FIELD(MEDIA_CAPABILITIES, byGreyBitsPerChannel, "unsigned char", 8),
    FIELD(MEDIA_CAPABILITIES, dwGammaEntriesPerChannel, "unsigned long", 1),
    FIELD(MEDIA_CAPABILITIES, dwGammaMaxEntryValue, "unsigned long", 1),
    FIELD(MEDIA_CAPABILITIES, dwGammaBytesPerEntry, "unsigned short", 1),
    FIELD(MEDIA_CAPABILITIES, byCanSharpen, "unsigned char", 1),
    FIELD(MEDIA_CAPABILITIES, byCanSmooth, "unsigned char", 1),
    FIELD(MEDIA_CAPABILITIES, cSharpSmoothDefault, "char", 1),
    FIELD(MEDIA_CAPABILITIES, byNoiseRemovalDefault, "unsigned char", 1),
    FIELD(MEDIA_CAPABILITIES, wReserved, "unsigned short", 18),
};

#undef FIELD

// Ties each name and interface id to its own methods and to its base, which is given by name.
// Bases come before the interfaces derived from them, so one pass from the top can resolve each
// name; IUnknown is the exception, as it has no row here. To list the full methods of IXPA3, a
// reader has to walk IXPA3, IXPA2, IXPA and IUnknown and put the base methods first.
constexpr TypeLibInterface kInterfaces[] = {
    {"IScanner", IID_IScanner, "IUnknown", kIScannerMethods},
    {"IADF", IID_IADF, "IUnknown", kIADFMethods},
    {"IADF2", IID_IADF2, "IADF", kIADF2Methods},
    {"IADF3", IID_IADF3, "IADF2", kIADF3Methods},
    {"ICompression", IID_ICompression, "IUnknown", kICompressionMethods},
    {"IHWProperty", IID_IHWProperty, "IUnknown", kIHWPropertyMethods},
    {"IControlPanel", IID_IControlPanel, "IUnknown", kIControlPanelMethods},
    {"IReserve", IID_IReserve, "IUnknown", kIReserveMethods},
    {"ISPF", IID_ISPF, "IUnknown", kISPFMethods},
    {"IXPA", IID_IXPA, "IUnknown", kIXPAMethods},
    {"IXPA2", IID_IXPA2, "IXPA", kIXPA2Methods},
    {"IXPA3", IID_IXPA3, "IXPA2", kIXPA3Methods},
};

// Sizes come from the compiled structs, so they include padding inside and at the end and can
// exceed the sum of the listed fields. TONEMAP_PARAMETERS comes first because SCANNER_PARAMETERS
// refers to it by name. A new record needs a field table above and a row here; with the table
// alone it would not appear in the library.
constexpr TypeLibRecord kRecords[] = {
    {"TONEMAP_PARAMETERS", sizeof(TONEMAP_PARAMETERS), kTONEMAP_PARAMETERSFields},
    {"SCANNER_CAPABILITIES", sizeof(SCANNER_CAPABILITIES), kSCANNER_CAPABILITIESFields},
    {"SCANNER_PARAMETERS", sizeof(SCANNER_PARAMETERS), kSCANNER_PARAMETERSFields},
    {"BUFFER_INFO", sizeof(BUFFER_INFO), kBUFFER_INFOFields},
    {"ADF_CAPABILITIES", sizeof(ADF_CAPABILITIES), kADF_CAPABILITIESFields},
    {"ADF2_CAPABILITIES", sizeof(ADF2_CAPABILITIES), kADF2_CAPABILITIESFields},
    {"ADF3_CAPABILITIES", sizeof(ADF3_CAPABILITIES), kADF3_CAPABILITIESFields},
    {"COMPRESSION_CAPABILITIES", sizeof(COMPRESSION_CAPABILITIES), kCOMPRESSION_CAPABILITIESFields},
    {"CONTROL_PANEL_CAPABILITIES", sizeof(CONTROL_PANEL_CAPABILITIES), kCONTROL_PANEL_CAPABILITIESFields},
    {"SPF_CAPABILITIES", sizeof(SPF_CAPABILITIES), kSPF_CAPABILITIESFields},
    {"XPA_CAPABILITIES", sizeof(XPA_CAPABILITIES), kXPA_CAPABILITIESFields},
    {"XPA3_CAPABILITIES", sizeof(XPA3_CAPABILITIES), kXPA3_CAPABILITIESFields},
    {"TEMPLATE_CAPABILITIES", sizeof(TEMPLATE_CAPABILITIES), kTEMPLATE_CAPABILITIESFields},
    {"MEDIA_CAPABILITIES", sizeof(MEDIA_CAPABILITIES), kMEDIA_CAPABILITIESFields},
};

// The numbers are the header's own enumerators, so a changed value carries over by itself, while a
// newly added state has to be given a row here.
constexpr TypeLibEnumValue kUrsState[] = {
    {"T_URS_DEFAULT", T_URS_DEFAULT},
    {"T_URS_WAIT", T_URS_WAIT},
    {"T_URS_START", T_URS_START},
};

}  // namespace

// The one way to reach these tables from outside, since the arrays above are local to this file.
// The object is built on the first call, which C++ makes safe when several threads arrive
// together, and the reference stays valid until the process shuts down. Registration reads the
// version and the description from it.
const TypeLibrary& DriverTypeLibrary() {
  // The 1 and 0 are the major and minor version, which registration joins to "1.0" in the registry
  // path, so changing them moves the key. The library id here and kLibidText in registration.h are
  // separate constants for the same library and have to be changed together. "URS_STATE" must
  // match the spelling used in the IReserve signatures.
  static const TypeLibrary library = {
      "DRIVERLib", LIBID_DRIVERLib, "scanlink 1.0 Type Library", 1, 0,
      "scanner", CLSID_scanner, "scanlink scanner Class",
      kInterfaces, kRecords, "URS_STATE", kUrsState,
  };
  return library;
}
