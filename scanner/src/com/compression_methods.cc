// Hardware compression (ICompression): what the device can compress, which
// type the next scan uses, and the JPEG level within the device's range.
#include <cinttypes>

#include "device/cindral_scan.h"
#include "com/method_pattern.h"
#include "scanlink/results.h"
#include "scanlink/values.h"
#include "com/scanner.h"

namespace {

// Reports the device's compression abilities and applies the host's choice of type and level. The
// capability query leaves its record in the session, and the option setter judges requests by that
// stored copy without asking the device again. Type and JPEG level are passed to the device, while
// longevity is accepted and ignored. A refusal pairs E_FAIL with TERR_INVALID_PARAMETER.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

// E_FAIL alone says nothing of the cause, so the reason travels in the error code; both are set
// here to keep them together.
HRESULT Refuse(uint32_t* error_code) {
  *error_code = TERR_INVALID_PARAMETER;
  return E_FAIL;
}

}  // namespace

HRESULT CScanner::GetCompressionCapabilities(uint32_t hSession, COMPRESSION_CAPABILITIES* pCompressionCapabilities,
                                             uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::GetCompressionCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pCompressionCapabilities},
      {Cleared(pCompressionCapabilities)}, [&](SessionRef& session, uint32_t* error_code) {
        const CINDRAL_STATUS status =
            CallDevice(session, [&](CindralScan& c) { return c.GetCompressionCapabilities(pCompressionCapabilities); });
        // Kept whatever the answer: SetCompressionOption checks against it.
        session->state.SetCaps(&SessionCaps::CompressionCaps, *pCompressionCapabilities);
        return DeviceResult("GetCompressionCapabilities", status, error_code, {kLogGeneral});
      });
}

// The type is not compared with the stored capabilities, so one the device never listed also gets
// S_OK.
HRESULT CScanner::SetCompressionType(uint32_t hSession, uint32_t dwType, uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::SetCompressionType", 0, kLocked}, hSession, pdwErrorCode, {}, {}, [&](SessionRef& session, uint32_t*) {
        LogPrintf(log_.get(), kLogGeneral, "SetCompressionType: Compression %" PRId32 " ( 1 = none, 4 = JPEG",
                  static_cast<int32_t>(dwType));
        // Its status is not looked at: the type is only stored.
        CallDevice(session, [&](CindralScan& c) { return c.SetCompressionType(dwType); });
        return S_OK;
      });
}

HRESULT CScanner::SetCompressionLongevity(uint32_t hSession, uint32_t, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetCompressionLongevity", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [](SessionRef&, uint32_t*) { return S_OK; });
}

// Checks run from general to specific: no declared options, then an undeclared option, then the
// value. Only the JPEG level reaches the device.
HRESULT CScanner::SetCompressionOption(uint32_t hSession, uint32_t dwCompOption, uint32_t dwValue,
                                       uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetCompressionOption", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     const COMPRESSION_CAPABILITIES caps = session->state.Caps(&SessionCaps::CompressionCaps);
                     // A device that declares no options takes any without a word.
                     if (caps.dwCompressionOptions == 0) return S_OK;
                     // Every requested bit must be declared, not just one: with options 0x6, a
                     // request for 0x2 passes and 0x3 is refused because 0x1 is missing.
                     if ((caps.dwCompressionOptions & dwCompOption) != dwCompOption) return Refuse(error_code);
                     if (dwCompOption == COMPRESSION_OPTION_JPEG_LEVEL) {
                       // Both ends belong to the range: with 10 to 90 declared, 10 and 90 pass
                       // while 9 and 91 are refused.
                       if (dwValue < caps.dwJPEGLevelMinimum || dwValue > caps.dwJPEGLevelMaximum)
                         return Refuse(error_code);
                       CallDevice(session, [&](CindralScan& c) { return c.SetCompressionLevel(dwValue); });
                     } else if (dwCompOption != COMPRESSION_OPTION_ACCEPTED) {
                       // Being declared by the device is not enough; an option with no handling
                       // here is refused too.
                       return Refuse(error_code);
                     }
                     LogPrintf(log_.get(), kLogGeneral,
                               "SetCompressionOption: Model %" PRId32 ":  m_JPEGCompressionLevel %" PRId32,
                               kLoggedModelNumber, static_cast<int32_t>(dwValue));
                     return S_OK;
                   });
}
