// The user-ready-to-scan state that GetBufferInfo forces to "start".
#include "cindral_scan.h"
#include "method_pattern.h"
#include "scanner.h"

#include "scanlink/results.h"

#include <cinttypes>

namespace {

// Both methods here read or change state that belongs to the lock holder, so a valid session alone
// is not enough.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;
// The dwDevIOType value that sends a call to the device client. With any other value the state
// lives in the session and no client is needed.
constexpr uint32_t kNetworkDevice = 5;

using ClientPin = DeviceClientSlot::Pin;

}  // namespace

// Reads the state from one of two places. A network device is asked through its client; for the
// others the answer is whatever SetUserReadyToScanState last left in m_URS_SW_semaphore, or the
// field's earlier value if it was not called.
HRESULT CScanner::GetUserReadyToScanState(uint32_t hSession, URS_STATE* pbyState, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetUserReadyToScanState", 0, kLocked}, hSession, pdwErrorCode, {pbyState}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     if (session->state.dwDevIOType != kNetworkDevice) {
                       *pbyState = static_cast<URS_STATE>(session->state.m_URS_SW_semaphore);
                       LogPrintf(log, kLogGeneral, "GetUserReadyToScanState: non-network,URS %d (1=Idle,2=wait,3=start)",
                                 static_cast<int>(*pbyState));
                       return S_OK;
                     }
                     // The pin must stay in scope until the device call is over, because
                     // UnlockScanner waits for such users before it takes the client away.
                     ClientPin client = session->state.pCindralScan.Use();
                     // The client writes to a local, so a failed call does not put a half-read
                     // value into *pbyState.
                     uint32_t state = 0;
                     // An empty slot counts as a failed connection: CINDRAL_COMM_FAILURE maps to
                     // E_FAIL with TERR_SCANNER_COMMUNICATION_FAILED below.
                     const CINDRAL_STATUS status = client ? client->GetUserReadyToScanState(&state) : CINDRAL_COMM_FAILURE;
                     if (status != CINDRAL_SUCCESS) {
                       LogPrintf(log, kLogError, " GetUserReadyToScanState: Comm error");
                       return MapOrbToFennoError(status, error_code);
                     }
                     *pbyState = static_cast<URS_STATE>(state);
                     // The same news goes out under two log categories, so it shows when either
                     // one is switched on.
                     LogPrintf(log, kLogGeneral, "GetUserReadyToScanState: URS %d (1=Idle,2=wait,3=start)", static_cast<int>(state));
                     LogPrintf(log, kLogCalls, "GetUserReadyToScanState: urs state %d (1=Idle,2=wait,3=start)", static_cast<int>(state));
                     return S_OK;
                   });
}

// The counterpart of GetUserReadyToScanState, with the same split between session field and device
// client.
HRESULT CScanner::SetUserReadyToScanState(uint32_t hSession, URS_STATE byState, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetUserReadyToScanState", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     // Checked before the split, so an out-of-range state reaches neither the
                     // session field nor the device. Both bounds are themselves accepted.
                     if (byState < T_URS_DEFAULT || byState > T_URS_START) {
                       LogPrintf(log, kLogError, "SetUserReadyToScanState: invalid URS set state %d (1=Idle,2=wait,3=start)",
                                 static_cast<int>(byState));
                       return E_FAIL;
                     }
                     if (session->state.dwDevIOType != kNetworkDevice) {
                       // This store is the whole effect for a non-network device; the next
                       // GetUserReadyToScanState on the session returns the same value.
                       session->state.m_URS_SW_semaphore = static_cast<uint32_t>(byState);
                       LogPrintf(log, kLogGeneral, "SetUserReadyToScanState: non-network, URS %d (1=Idle,2=wait,3=start)",
                                 static_cast<int>(byState));
                       return S_OK;
                     }
                     // Pinned for the rest of the call, for the same reason as in
                     // GetUserReadyToScanState.
                     ClientPin client = session->state.pCindralScan.Use();
                     const CINDRAL_STATUS status =
                         client ? client->SetUserReadyToScanState(static_cast<uint32_t>(byState)) : CINDRAL_COMM_FAILURE;
                     if (status != CINDRAL_SUCCESS) {
                       LogPrintf(log, kLogError, " SetUserReadyToScanState: Comm error");
                       return MapOrbToFennoError(status, error_code);
                     }
                     // The network path does not write m_URS_SW_semaphore, so the two numbers in
                     // this line may differ: the first is the state just sent, the second is what
                     // the session held before.
                     LogPrintf(log, kLogCalls, "SetUserReadyToScanState: urs state %d pSessionState->m_URS_SW_semaphore %" PRIu32,
                               static_cast<int>(byState), session->state.m_URS_SW_semaphore);
                     LogPrintf(log, kLogGeneral,
                               "SetUserReadyToScanState: urs state %d pSessionState->m_URS_SW_semaphore %" PRIu32
                               " (1=Idle,2=wait,3=start)",
                               static_cast<int>(byState), session->state.m_URS_SW_semaphore);
                     return S_OK;
                   });
}
