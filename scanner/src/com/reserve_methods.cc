// IReserve: reserving the device for a job and the user-ready-to-scan state.
// A network device keeps both itself; for any other device the session
// stands in, and a reservation is only the state "start".
#include "device/cindral_scan.h"
#include "com/method_pattern.h"
#include "com/scanner.h"

#include "scanlink/results.h"

#include <cinttypes>

namespace {

// Runs four methods that each branch on the session's IOType. Off the network they read or write
// the URS state held in the session and return without calling the device; on it they go through
// CallDevice and translate the status that comes back. Reserve and release translate by a table
// that Judge walks, because the same status means different things to the two, while the state
// methods hand any failure to MapOrbToFennoError. GetBufferInfo, in the scan path, calls the two
// state methods itself, so a change in what they return reaches it too.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

// What a network device's answer to a reservation call means.
struct Outcome {
  // The key of the row: Judge takes the first row that matches, so a status should appear once in
  // a table.
  CINDRAL_STATUS status;
  // Null where there is nothing to log, as on success.
  const char* line;
  // Set apart from the result, since a row may report a TERR code and still succeed.
  uint32_t error;
  // What the method returns when the row matches; the mapping function is not called then.
  HRESULT result;
};

// A busy device, for example, logs its line, sets TERR_RESERVE_BUSY and returns E_FAIL. The
// communication row also covers a session whose client is gone, because CallDevice answers that
// with the same status.
constexpr Outcome kReserveOutcomes[] = {
    {CINDRAL_SUCCESS, nullptr, TERR_NONE, S_OK},
    {CINDRAL_INVALID_STATE, "JobReserveHW: Scanner resources are busy", TERR_RESERVE_BUSY, E_FAIL},
    {CINDRAL_COMM_FAILURE, "JobReserveHW: Communication Error", TERR_RESERVE_FAILED, E_FAIL},
};

// More lenient than the reserve table: a busy device or a bad parameter still returns S_OK, and
// only the error code and the log tell the host about it. Of the listed failures, a lost
// connection alone makes the release fail.
constexpr Outcome kReleaseOutcomes[] = {
    {CINDRAL_SUCCESS, nullptr, TERR_NONE, S_OK},
    {CINDRAL_INVALID_STATE, "JobReleaseHW: Scanner resources are busy - potential device problem ", TERR_RESERVE_BUSY,
     S_OK},
    {CINDRAL_INVALID_SCAN_PARAMETER, "JobReleaseHW: Invalid Parameter", TERR_INVALID_PARAMETER, S_OK},
    {CINDRAL_COMM_FAILURE, "JobReleaseHW: Communication Error", TERR_SCANNER_COMMUNICATION_FAILED, E_FAIL},
};

// The outcome of `status` for `method`; any status not listed is a failure
// that `map` turns into the method's result.
template <size_t N>
HRESULT Judge(CLog* log, const char* method, CINDRAL_STATUS status, const Outcome (&outcomes)[N], uint32_t* error_code,
              FunctionRef<HRESULT()> map) {
  // N is deduced from the array, so rows can be added to either table without touching this loop.
  for (const Outcome& outcome : outcomes) {
    if (outcome.status != status) continue;
    if (outcome.line != nullptr) LogPrintf(log, kLogError, "%s", outcome.line);
    *error_code = outcome.error;
    return outcome.result;
  }
  // Reached when no row matched. TERR_UNKNOWN is set before the next log line because that line
  // prints the error code.
  LogPrintf(log, kLogError, "%s: Failure", method);
  *error_code = TERR_UNKNOWN;
  // Logs a fixed E_FAIL, as the mapped result is not known until map runs below.
  LogPrintf(log, kLogGeneral, "%s: General Status: hr %x, dwErrorCode %" PRIu32, method, static_cast<uint32_t>(E_FAIL),
            *error_code);
  // Called last, so that any error code it sets replaces TERR_UNKNOWN.
  return map();
}

}  // namespace

// The second parameter has no name because its value is not used on either branch.
HRESULT CScanner::JobReserveHW(uint32_t hSession, uint32_t, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::JobReserveHW", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     LogPrintf(log, kLogGeneral, "JobReserveHW: entry");
                     if (session->state.IOType() != kDevIOTypeNetwork) {
                       // This is the whole reservation for such a device: no earlier state is
                       // checked, so a second call succeeds just like the first.
                       session->state.SetUrsState(T_URS_START);
                       LogPrintf(log, kLogGeneral, "JobReserveHW: non-network, no-op lock parser, urs semaphore = %" PRIu32
                                 " (Start)", static_cast<uint32_t>(T_URS_START));
                       return S_OK;
                     }
                     const CINDRAL_STATUS status = CallDevice(session, [](CindralScan& c) { return c.Reserve(); });
                     // The lambda hands over the raw status, which Judge itself does not pass to
                     // the mapping.
                     const HRESULT result = Judge(log, "JobReserveHW", status, kReserveOutcomes, error_code,
                                                  [&] { return MapOrbToFennoError(status, error_code); });
                     LogPrintf(log, kLogCalls, "JobReserveHW: Exiting");
                     return result;
                   });
}

HRESULT CScanner::JobReleaseHW(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::JobReleaseHW", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     LogPrintf(log, kLogGeneral, "JobReleaseHW: entry");
                     if (session->state.IOType() != kDevIOTypeNetwork) {
                       // Undoes what JobReserveHW set, whatever state the session was in, so
                       // releasing without a reservation succeeds too.
                       session->state.SetUrsState(T_URS_DEFAULT);
                       LogPrintf(log, kLogGeneral, "JobReleaseHW: non-network, no-op release parser, m_URS_SW_semaphore %" PRIu32,
                                 static_cast<uint32_t>(T_URS_DEFAULT));
                       return S_OK;
                     }
                     const CINDRAL_STATUS status = CallDevice(session, [](CindralScan& c) { return c.Unreserve(); });
                     // S_OK from here does not prove a clean release, since two rows of the table
                     // pair it with an error code.
                     const HRESULT result = Judge(log, "JobReleaseHW", status, kReleaseOutcomes, error_code,
                                                  [&] { return MapOrbToFennoError(status, error_code); });
                     LogPrintf(log, kLogCalls, "JobReleaseHW");
                     return result;
                   });
}

// pbyState is required but not cleared, so on a failure the caller's variable keeps its old value.
// A caller that looks at it regardless must initialise it, as GetBufferInfo does.
HRESULT CScanner::GetUserReadyToScanState(uint32_t hSession, URS_STATE* pbyState, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetUserReadyToScanState", 0, kLocked}, hSession, pdwErrorCode, {pbyState}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     if (session->state.IOType() != kDevIOTypeNetwork) {
                       *pbyState = static_cast<URS_STATE>(session->state.UrsState());
                       LogPrintf(log, kLogGeneral, "GetUserReadyToScanState: non-network,URS %d (1=Idle,2=wait,3=start)",
                                 static_cast<int>(*pbyState));
                       return S_OK;
                     }
                     // The device client writes a 32-bit value, so it goes into a local first and
                     // is narrowed to URS_STATE on success.
                     uint32_t state = 0;
                     const CINDRAL_STATUS status =
                         CallDevice(session, [&](CindralScan& c) { return c.GetUserReadyToScanState(&state); });
                     // Returns before the output is written. A vanished client comes this way as
                     // well, as a communication failure.
                     if (status != CINDRAL_SUCCESS) {
                       LogPrintf(log, kLogError, " GetUserReadyToScanState: Comm error");
                       return MapOrbToFennoError(status, error_code);
                     }
                     *pbyState = static_cast<URS_STATE>(state);
                     LogPrintf(log, kLogGeneral, "GetUserReadyToScanState: URS %d (1=Idle,2=wait,3=start)", static_cast<int>(state));
                     LogPrintf(log, kLogCalls, "GetUserReadyToScanState: urs state %d (1=Idle,2=wait,3=start)", static_cast<int>(state));
                     return S_OK;
                   });
}

HRESULT CScanner::SetUserReadyToScanState(uint32_t hSession, URS_STATE byState, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetUserReadyToScanState", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     // Checked before the branch on the device type, so an out-of-range state
                     // reaches neither the session nor the device. Both ends of the range are
                     // accepted.
                     if (byState < T_URS_DEFAULT || byState > T_URS_START) {
                       LogPrintf(log, kLogError, "SetUserReadyToScanState: invalid URS set state %d (1=Idle,2=wait,3=start)",
                                 static_cast<int>(byState));
                       return E_FAIL;
                     }
                     if (session->state.IOType() != kDevIOTypeNetwork) {
                       // The next GetUserReadyToScanState on this session returns this value,
                       // since both use the same field off the network.
                       session->state.SetUrsState(static_cast<uint32_t>(byState));
                       LogPrintf(log, kLogGeneral, "SetUserReadyToScanState: non-network, URS %d (1=Idle,2=wait,3=start)",
                                 static_cast<int>(byState));
                       return S_OK;
                     }
                     const CINDRAL_STATUS status = CallDevice(
                         session, [&](CindralScan& c) { return c.SetUserReadyToScanState(static_cast<uint32_t>(byState)); });
                     // Any status but success is mapped alike; there is no table of outcomes as
                     // for the reservation calls.
                     if (status != CINDRAL_SUCCESS) {
                       LogPrintf(log, kLogError, " SetUserReadyToScanState: Comm error");
                       return MapOrbToFennoError(status, error_code);
                     }
                     // A network device keeps the state itself; the session's stays as it was.
                     const uint32_t kept = session->state.UrsState();
                     // Prints the state just sent beside the one in the session, and the two can
                     // differ here.
                     LogPrintf(log, kLogCalls, "SetUserReadyToScanState: urs state %d pSessionState->m_URS_SW_semaphore %" PRIu32,
                               static_cast<int>(byState), kept);
                     LogPrintf(log, kLogGeneral,
                               "SetUserReadyToScanState: urs state %d pSessionState->m_URS_SW_semaphore %" PRIu32
                               " (1=Idle,2=wait,3=start)",
                               static_cast<int>(byState), kept);
                     return S_OK;
                   });
}
