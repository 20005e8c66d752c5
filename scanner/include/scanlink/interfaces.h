// The COM interfaces of "scanner Class". Their virtual-table slot order is the
// component's external interface: slots 0 to 2 are IUnknown's, the methods
// follow in the order declared here, and nothing may be inserted, removed or
// reordered. Every method returns an HRESULT and a device error code (TERR,
// scanlink/results.h) through its last out-parameter; unsigned long is 32 bits.
#pragma once
#include "platform/com.h"
#include "scanlink/records.h"
#include "scanlink/values.h"

// {B69D5A93-353B-4232-822A-688C6620ECB8}, ProgID "Orvamo_scanlink.scanner.1".
inline constexpr CLSID CLSID_scanner = {0xB69D5A93, 0x353B, 0x4232, {0x82, 0x2A, 0x68, 0x8C, 0x66, 0x20, 0xEC, 0xB8}};
// The type library "DRIVERLib" 1.0.
inline constexpr GUID LIBID_DRIVERLib = {0xF52EA31E, 0x84DF, 0x4F3F, {0x8F, 0x7E, 0x48, 0x85, 0xE1, 0x5A, 0x8C, 0xB0}};

// A host passes one of these to QueryInterface to pick a virtual table. An IID stands for one
// fixed layout, so a changed method list needs a new IID, as IADF, IADF2 and IADF3 have.
inline constexpr IID IID_IScanner = {0x26955994, 0x8038, 0x444B, {0x82, 0xFD, 0x79, 0x4A, 0x41, 0x36, 0x7D, 0xD7}};
inline constexpr IID IID_IADF = {0xF0FE1A19, 0x9C93, 0x4418, {0xBB, 0xBD, 0xBF, 0x87, 0x48, 0x2F, 0x5F, 0xE9}};
inline constexpr IID IID_IADF2 = {0xD6F31B83, 0x3EFC, 0x4B12, {0xA7, 0xBE, 0x1D, 0xE7, 0x6C, 0x60, 0x69, 0x81}};
inline constexpr IID IID_IADF3 = {0xAB85970A, 0x0581, 0x43B2, {0xAF, 0x3A, 0x45, 0xE9, 0xDF, 0x56, 0x2B, 0xF0}};
inline constexpr IID IID_ICompression = {0xE13D2DFA, 0xD08C, 0x4BF0, {0xA9, 0x64, 0x21, 0xFC, 0x0E, 0xDE, 0x10, 0x17}};
inline constexpr IID IID_IHWProperty = {0x0A5CFEE1, 0x21F4, 0x4811, {0xA5, 0x2B, 0xC8, 0xE5, 0xA3, 0x98, 0xB1, 0x5B}};
inline constexpr IID IID_IControlPanel = {0xA7564228, 0x0FBC, 0x4BDF, {0xAD, 0xD1, 0x89, 0x5C, 0x3B, 0xAA, 0xCC, 0xBA}};
inline constexpr IID IID_IReserve = {0xDB27523C, 0x5AD3, 0x4A7C, {0x9B, 0x46, 0x3A, 0x48, 0x8E, 0x79, 0x6F, 0xC0}};
inline constexpr IID IID_ISPF = {0xC07F621F, 0x724E, 0x4372, {0x92, 0x65, 0xA4, 0xE1, 0xFA, 0xC6, 0x98, 0xC8}};
inline constexpr IID IID_IXPA = {0x2BF83C23, 0x96BE, 0x4E6B, {0x9C, 0xBD, 0xF3, 0xF6, 0xA2, 0x16, 0x37, 0x7E}};
inline constexpr IID IID_IXPA2 = {0x0AEF8EC0, 0x29C2, 0x4CF3, {0xA8, 0x9F, 0x45, 0x89, 0xC7, 0x6D, 0x8D, 0xED}};
inline constexpr IID IID_IXPA3 = {0xA3B83F41, 0x503D, 0x4FBF, {0xAF, 0x11, 0x6F, 0x86, 0x6D, 0x18, 0xA3, 0xA7}};
// Not in the type library: hosts use it through its IID alone.
inline constexpr IID IID_IResolution = {0xEADCA2A6, 0x336C, 0x48D1, {0xB0, 0x12, 0xDF, 0xC1, 0xB5, 0x24, 0x57, 0xAF}};

// Device I/O types OpenScannerSession accepts are 1, 4 and 5; 5 is a network device.
constexpr uint32_t kDevIOTypeNetwork = 5;

// Lock types of LockScanner.
constexpr uint16_t kLockTypeProcess = 0;  // any thread of the holding process
constexpr uint16_t kLockTypeThread = 1;   // only the holding thread

using LPWSTR = WCHAR*;

// Takes slots 3 to 19. OpenScannerSession yields the handle that the other methods here and in the
// interfaces below take as hSession.
struct IScanner : IUnknown {
  // One object can serve several opens on different devices, so the handle, not the object, tells
  // which device a call is for.
  virtual HRESULT OpenScannerSession(LPWSTR pszDevName, uint32_t dwDevIOType, uint32_t* phSession, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT CloseScannerSession(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  // wLockType is kLockTypeProcess or kLockTypeThread. The session has a device client only while
  // its scanner lock is held, so calls that reach the device belong between this and
  // UnlockScanner.
  virtual HRESULT LockScanner(uint32_t hSession, uint16_t wLockType, uint32_t dwTimeout, uint32_t* pdwErrorCode) = 0;
  // A failed unlock can still return S_OK; the caller has to read the TERR code to notice it.
  virtual HRESULT UnlockScanner(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  // The flag is a single byte, not a four-byte Win32 BOOL; the same goes for the other uint8_t
  // out-flags below.
  virtual HRESULT GetLampStatus(uint32_t hSession, uint8_t* pbLampOn, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT LampOn(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT LampOff(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  // The HRESULT is that of the registry summary, while the device's own outcome shows in the TERR
  // code. An empty model number, for example, makes the summary answer E_FAIL.
  virtual HRESULT GetScannerCapabilities(uint32_t hSession, SCANNER_CAPABILITIES* pScannerCapabilities, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT GetBufferInfo(uint32_t hSession, SCANNER_PARAMETERS* pScanParam, BUFFER_INFO* pBufferInfo, uint32_t* pdwdErrorCode) = 0;
  virtual HRESULT InitializeScanner(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT ResetScanner(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  // Several fields count only when their dwScanOptions bit is set: 0x200 | 0x1000 = 0x1200 makes
  // dwBWThreshold and byNoiseRemovalLevel valid.
  virtual HRESULT SetScannerParameters(uint32_t hSession, SCANNER_PARAMETERS* pScanParam, uint32_t* pdwErrorCode) = 0;
  // One uSz serves all three tables, so they must be of equal size.
  virtual HRESULT SetGammaTable(uint32_t hSession, uint32_t uSz, uint8_t* pbyRed, uint8_t* pbyGreen, uint8_t* pbyBlue, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT StartScan(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT StopScan(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  // Has no way to report a short read; a caller that needs the count uses ReadScanEx. End of page
  // comes as S_OK with a non-zero TERR code.
  virtual HRESULT ReadScan(uint32_t hSession, uint8_t* pbyBuffer, uint32_t dwBytes, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT ReadScanEx(uint32_t hSession, uint8_t* pbyBuffer, uint32_t dwBytes, uint32_t* pdwBytesRead, uint32_t* pdwErrorCode) = 0;
};

// Takes slots 3 to 5. An empty feeder is a normal outcome, S_OK with a non-zero TERR code, so
// success alone does not mean a page was fed.
struct IADF : IUnknown {
  virtual HRESULT GetADFCapabilities(uint32_t hSession, ADF_CAPABILITIES* pADFCapabilities, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT ADFPaperFeed(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT ADFIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) = 0;
};

// Its own methods take slots 6 to 9, after IADF's 3 to 5. One more method in IADF would shift all
// of them and break hosts already built.
struct IADF2 : IADF {
  virtual HRESULT GetADF2Capabilities(uint32_t hSession, ADF2_CAPABILITIES* pADF2Capabilities, uint32_t* pdwErrorCode) = 0;
  // The options are T_ADF_* bits combined: duplex with double-pick detection by length is 0x1 |
  // 0x40 = 0x41.
  virtual HRESULT SetADFOptions(uint32_t hSession, uint32_t dwADFOptionsSelected, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT ADFEjectMedia(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  // Differs from ADFPaperFeed by the length it returns. It has a slot of its own because the
  // signature of an existing slot must not change.
  virtual HRESULT ADF2PaperFeed(uint32_t hSession, uint32_t* pdwLength, uint32_t* pdwErrorCode) = 0;
};

// Continues IADF2 with slots 10 to 14.
struct IADF3 : IADF2 {
  // When byHasADF is set here, the registry summary takes duplex support from this record alone:
  // options 0x40 give ADFDuplexSupported 0 even if the ADF2 record has T_ADF_DUPLEX.
  virtual HRESULT GetADF3Capabilities(uint32_t hSession, ADF3_CAPABILITIES* pADF3Capabilities, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT GetHWDuplexToggleState(uint32_t hSession, uint8_t* pbyState, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT SetHWDuplexToggleState(uint32_t hSession, uint8_t byState, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT ADFStartJob(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT ADFEndJob(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
};

struct ICompression : IUnknown {
  virtual HRESULT GetCompressionCapabilities(uint32_t hSession, COMPRESSION_CAPABILITIES* pCompressionCapabilities, uint32_t* pdwErrorCode) = 0;
  // No compression is T_COMPRESSION_NONE, which is 1 and not 0; JPEG is 4.
  virtual HRESULT SetCompressionType(uint32_t hSession, uint32_t dwType, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT SetCompressionLongevity(uint32_t hSession, uint32_t dwLongevity, uint32_t* pdwErrorCode) = 0;
  // Option 1 sets the JPEG level from dwValue; option 2 is accepted but changes nothing.
  virtual HRESULT SetCompressionOption(uint32_t hSession, uint32_t dwCompOption, uint32_t dwValue, uint32_t* pdwErrorCode) = 0;
};

struct IHWProperty : IUnknown {
  // *ppszString is allocated with CoTaskMemAlloc; the caller frees it.
  virtual HRESULT GetHWPropString(uint32_t hSession, LPWSTR pszTagString, LPWSTR* ppszString, uint32_t* pdwErrorCode) = 0;
  // The tags are the kHWProp strings of scanlink/values.h. The parameter is not const, so passing
  // one of those constants needs a cast.
  virtual HRESULT GetHWPropValue(uint32_t hSession, LPWSTR pszTagString, uint32_t* pdwValue, uint32_t* pdwErrorCode) = 0;
};

struct IControlPanel : IUnknown {
  // The registry summary derives HasScanButton from dwDestinationListEntries, capped at 2: five
  // entries are stored as 2.
  virtual HRESULT GetControlPanelCapabilities(uint32_t hSession, CONTROL_PANEL_CAPABILITIES* pCapabilities, uint32_t* pdwErrorCode) = 0;
  // Variable 4, CONTROL_PANEL_VALUE_ZERO, always reads as 0.
  virtual HRESULT GetControlPanelValue(uint32_t hSession, uint32_t dwVariable, uint32_t* pdwValue, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT SetControlPanelValue(uint32_t hSession, uint32_t dwVariable, uint32_t dwValue, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT SetCodePage(uint32_t hSession, uint32_t dwValue, uint32_t* pdwErrorCode) = 0;
  // String variables have constants of their own, such as T_CONTROL_PANEL_STRING_LCD1, apart from
  // the variables of GetControlPanelValue.
  virtual HRESULT GetControlPanelString(uint32_t hSession, uint32_t dwVariable, LPWSTR* ppszString, uint32_t* pdwBytes, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT SetControlPanelString(uint32_t hSession, uint32_t dwVariable, LPWSTR pszString, uint32_t dwBytes, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT SetControlPanelDestinationString(uint32_t hSession, uint32_t dwIndex, LPWSTR pszString, uint32_t* pdwErrorCode) = 0;
};

struct IReserve : IUnknown {
  virtual HRESULT JobReserveHW(uint32_t hSession, uint32_t dwTimeout, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT JobReleaseHW(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  // Despite the "pby" prefix this writes a 32-bit URS_STATE, so the caller must provide four
  // bytes. The states run from 1 to 3; 0 is none of them.
  virtual HRESULT GetUserReadyToScanState(uint32_t hSession, URS_STATE* pbyState, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT SetUserReadyToScanState(uint32_t hSession, URS_STATE byState, uint32_t* pdwErrorCode) = 0;
};

struct ISPF : IUnknown {
  virtual HRESULT GetSPFCapabilities(uint32_t hSession, SPF_CAPABILITIES* pSPFcaps, uint32_t* pdwErrorCode) = 0;
  // The caller supplies the buffer and its size; no out-parameter tells how much of it was filled.
  virtual HRESULT GetSPFData(uint32_t hSession, uint32_t dwSize, uint8_t* pbySPFdata, uint32_t* pdwErrorCode) = 0;
};

struct IXPA : IUnknown {
  // byHasXPA of this record is what the registry summary stores as TMASupported.
  virtual HRESULT GetXPACapabilities(uint32_t hSession, XPA_CAPABILITIES* pXPACapabilities, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT XPAIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT XPALampOn(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT XPALampOff(uint32_t hSession, uint32_t* pdwErrorCode) = 0;
};

struct IXPA2 : IXPA {
  virtual HRESULT GetXPALampStatus(uint32_t hSession, uint8_t* pbLampOn, uint32_t* pdwErrorCode) = 0;
};

// Takes slots 8 to 11, after IXPA's 3 to 6 and IXPA2's 7.
struct IXPA3 : IXPA2 {
  virtual HRESULT GetXPA3Capabilities(uint32_t hSession, XPA3_CAPABILITIES* pXPA3Caps, uint32_t* pdwErrorCode) = 0;
  // wTemplate is an index below kTemplateCount, so 0 to 2, the same numbering TemplateDetect
  // returns.
  virtual HRESULT GetTemplateCapabilities(uint32_t hSession, uint16_t wTemplate, TEMPLATE_CAPABILITIES* pTemplateCaps, uint32_t* pdwErrorCode) = 0;
  // wMedia does not count from zero: 2 is MEDIA_POSITIVE and 3 is MEDIA_NEGATIVE.
  virtual HRESULT GetMediaCapabilities(uint32_t hSession, uint16_t wMedia, MEDIA_CAPABILITIES* pMediaCaps, uint32_t* pdwErrorCode) = 0;
  virtual HRESULT TemplateDetect(uint32_t hSession, uint16_t* pwTemplate, uint32_t* pdwErrorCode) = 0;
};

struct IResolution : IUnknown {
  // wScanMethod is one of the SCAN_METHOD_* values, 0 to 3.
  virtual HRESULT GetResCapabilities(uint32_t hSession, uint16_t wScanMethod, RES_CAPABILITIES* pResCaps, uint32_t* pdwErrorCode) = 0;
};
