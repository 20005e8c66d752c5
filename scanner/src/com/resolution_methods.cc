// Resolutions per scan method (IResolution): the device's discrete and
// continuous resolution ranges for the flatbed, the feeder and the two
// transparency media.
#include "device/cindral_scan.h"
#include "com/method_pattern.h"
#include "com/scanner.h"

HRESULT CScanner::GetResCapabilities(uint32_t hSession, uint16_t wScanMethod, RES_CAPABILITIES* pResCaps,
                                     uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::GetResCapabilities", 0, SessionNeed::kLockedByCaller}, hSession, pdwErrorCode, {pResCaps},
      {Cleared(pResCaps)},
      [&](SessionRef& session, uint32_t* error_code) {
        const CINDRAL_STATUS status =
            CallDevice(session, [&](CindralScan& c) { return c.GetResCapabilities(wScanMethod, pResCaps); });
        // Mapped as it comes: no general line first.
        return status == CINDRAL_SUCCESS ? S_OK : MapOrbToFennoError(status, error_code);
      },
      [&] { LogPrintf(log_.get(), kLogCalls, "GetResCapabilities: wScanMethod %d", static_cast<int>(wScanMethod)); });
}
