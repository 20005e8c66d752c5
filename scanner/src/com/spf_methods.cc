// ISPF: the device's scan-profile file, its size and encryption, and its
// text copied into the host's buffer. The text may be the device's secret:
// the log gets its length and encryption, never the text.
#include "com/method_pattern.h"
#include "com/scanner.h"

#include "scanlink/results.h"

#include <cinttypes>
#include <cstring>

namespace {

// Both methods below name this to RunMethod as what they need of the session.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

}  // namespace

// The client writes straight into the host's record. Both failure branches set the result and fall
// through, so the record is kept in the session and its size logged whatever the status was.
HRESULT CScanner::GetSPFCapabilities(uint32_t hSession, SPF_CAPABILITIES* pSPFcaps, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetSPFCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pSPFcaps},
                   {Cleared(pSPFcaps)}, [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     const CINDRAL_STATUS status =
                         CallDevice(session, [&](CindralScan& c) { return c.GetSPFCapabilities(pSPFcaps); });
                     HRESULT result = S_OK;
                     // Tested ahead of the general failure so that the host gets a code of its own
                     // for a device without the feature.
                     if (status == CINDRAL_NOT_SUPPORTED) {
                       *error_code = TERR_SPF_NOT_SUPPORTED;
                       result = E_FAIL;
                       LogPrintf(log, kLogGeneral, "GetSPFCapabilities: SPF file TERR_SPF_NOT_SUPPORTED");
                     } else if (status != CINDRAL_SUCCESS) {
                       LogPrintf(log, kLogDetail, "GetSPFCapabilities: SPF file TERR_SCANNER_COMMUNICATION_FAILED");
                       result = DeviceResult("GetSPFCapabilities", status, error_code, {kLogGeneral});
                     }
                     // GetSPFData reads byEncrypted back from this copy for its log line.
                     session->state.SetCaps(&SessionCaps::SPFCaps, *pSPFcaps);
                     LogPrintf(log, kLogCalls, "GetSPFCapabilities: SPF file Size %" PRIu32 ", encrypted %d",
                               pSPFcaps->dwSPFsize, pSPFcaps->byEncrypted);
                     return result;
                   });
}

// dwSize is the room in pbySPFdata, in bytes. The text goes directly into that buffer, and its
// length is measured only for the log, never handed back.
HRESULT CScanner::GetSPFData(uint32_t hSession, uint32_t dwSize, uint8_t* pbySPFdata, uint32_t* pdwErrorCode) {
  // Captures dwSize by reference, so it may be run only while this call lasts. RunMethod receives
  // it as its last argument.
  const auto log_size = [&] {
    LogPrintf(log_.get(), kLogCalls, "GetSPFData: SPF file Size %" PRIu32, dwSize);
    LogPrintf(log_.get(), kLogGeneral, "GetSPFData: SPF file Size %" PRIu32, dwSize);
  };
  return RunMethod(
      {"zembrix::GetSPFData", 0, kLocked}, hSession, pdwErrorCode, {pbySPFdata}, {},
      [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
        CLog* log = log_.get();
        // This starting value decides the case of no room: with dwSize 0 the device is not asked,
        // the branch below sets TERR_SPF_NOT_SUPPORTED and the host gets E_FAIL.
        CINDRAL_STATUS status = CINDRAL_NOT_SUPPORTED;
        if (dwSize != 0) {
          // The client copies at most dwSize bytes.
          status = CallDevice(session, [&](CindralScan& c) { return c.GetSPFData(dwSize, pbySPFdata); });
        }
        HRESULT result = S_OK;
        if (status == CINDRAL_NOT_SUPPORTED) {
          *error_code = TERR_SPF_NOT_SUPPORTED;
          result = E_FAIL;
          LogPrintf(log, kLogGeneral, "GetSPFData: SPF file TERR_SPF_NOT_SUPPORTED dwSize %" PRIu32, dwSize);
        } else if (status != CINDRAL_SUCCESS) {
          LogPrintf(log, kLogDetail, "GetSPFData: SPF file TERR_SCANNER_COMMUNICATION_FAILED");
          result = DeviceResult("GetSPFData", status, error_code, {kLogGeneral, "SPF file General Status"});
        }
        // The bound matters because a text that fills the buffer has no NUL in it: four letters
        // with dwSize 4 give length 4. After a failure the buffer is not read.
        const size_t length =
            status == CINDRAL_SUCCESS ? strnlen(reinterpret_cast<const char*>(pbySPFdata), dwSize) : 0;
        LogPrintf(log, kLogComEvents, "GetSPFData:  SPF: length %zu encrypted %d ", length,
                  session->state.Caps(&SessionCaps::SPFCaps).byEncrypted);
        LogPrintf(log, kLogCalls, "GetSPFData exit:  SPF file Size %" PRIu32, dwSize);
        return result;
      },
      log_size);
}
