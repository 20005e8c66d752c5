#include "module/result_codes.h"

#include "log/log.h"

#include "scanlink/results.h"

#include <cinttypes>

namespace {

// One row of the mapping: the HRESULT and TERR code a status becomes, and the
// line that names the problem, if any.
struct StatusMapping {
  CINDRAL_STATUS status;
  HRESULT result;
  uint32_t error_code;
  const char* problem;
};

constexpr char kInvalidScanParameter[] = "MapOrbToFennoError: problem: Invalid scan parameter sent to device";

// The problems the scan service reports; each is named in the log.
constexpr StatusMapping kDeviceProblems[] = {
    {CINDRAL_INVALID_SCAN_PARAMETER, E_FAIL, TERR_INVALID_PARAMETER, kInvalidScanParameter},
    {CINDRAL_INSUFFICIENT_DEVICE_RESOURCES, FENNO_E_SCONF_BUSY, TERR_SCANNER_COMMUNICATION_FAILED,
     "MapOrbToFennoError: problem: Insufficent device resources"},
    {CINDRAL_INVALID_STATE, FENNO_E_SCONF_REJECTED, TERR_SCANNER_COMMUNICATION_FAILED,
     "MapOrbToFennoError: problem: Invalid state; already active scan job; reject connection"},
    {CINDRAL_NO_PERMISSION, FENNO_E_SCONF_FIREWALL, TERR_SCANNER_COMMUNICATION_FAILED,
     "MapOrbToFennoError: problem: FIREWALL rejects connection"},
    {CINDRAL_NOT_SUPPORTED, E_FAIL, TERR_INVALID_PARAMETER, kInvalidScanParameter},
};

// The other kinds, looked at after the line that says so.
constexpr StatusMapping kOtherKinds[] = {
    {CINDRAL_END_OF_PAGE, S_OK, TERR_SCANNER_END_OF_PAGE, nullptr},
    {CINDRAL_CANCELLED, E_FAIL, TERR_CANCEL_PRESSED, nullptr},
    {CINDRAL_ABORTED, FENNO_E_DEVICE_ABORT, TERR_CANCEL_PRESSED, nullptr},
    {CINDRAL_IMAGE_ERROR, FENNO_E_BDR_IP, TERR_SCANNER_COMMUNICATION_FAILED, nullptr},
    {CINDRAL_HOST_RESOURCES, E_FAIL, TERR_OUT_OF_MEMORY, nullptr},
    {CINDRAL_COMM_FAILURE, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, nullptr},
    {CINDRAL_INVALID_OBJREF, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, nullptr},
    {CINDRAL_NONEXISTENT_OBJECT, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, nullptr},
    {CINDRAL_BAD_PARAMETER, E_FAIL, TERR_INVALID_PARAMETER, nullptr},
};

constexpr StatusMapping kUnknownStatus = {0, E_FAIL, TERR_UNKNOWN, nullptr};

template <size_t N>
const StatusMapping* FindStatus(const StatusMapping (&table)[N], CINDRAL_STATUS status) {
  for (const StatusMapping& row : table)
    if (row.status == status) return &row;
  return nullptr;
}

}  // namespace

HRESULT MapOrbToFennoError(CLog* log, CINDRAL_STATUS status, uint32_t* pdwErrorCode) {
  if (pdwErrorCode == nullptr) return E_POINTER;
  *pdwErrorCode = TERR_NONE;
  // The status prints as the signed 32-bit number the log has always shown.
  LogPrintf(log, kLogGeneral, "MapOrbToFennoError: Entry Status: %" PRId32, static_cast<int32_t>(status));
  if (status == CINDRAL_SUCCESS) return S_OK;

  const StatusMapping* row = FindStatus(kDeviceProblems, status);
  if (row == nullptr) {
    LogPrintf(log, kLogGeneral, "MapOrbToFennoError: check the other kinds of problems");
    row = FindStatus(kOtherKinds, status);
    if (row == nullptr) row = &kUnknownStatus;
  }
  *pdwErrorCode = row->error_code;
  if (row->problem != nullptr) LogPrintf(log, kLogGeneral, "%s", row->problem);
  LogPrintf(log, kLogGeneral, "MapOrbToFennoError: Exit Status: %" PRId32 " *pdwErrorCode %" PRId32,
            static_cast<int32_t>(status), static_cast<int32_t>(*pdwErrorCode));
  return row->result;
}
