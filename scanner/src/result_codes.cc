/*
 * Turns a device client status into the HRESULT and TERR code that a caller gets, and turns both
 * kinds of code into names. All of it rests on constant tables searched from the first row, so
 * there is no shared state to guard. MapOrbToFennoError tries the device problems, then the other
 * kinds, then a fallback row, and logs as it goes. The name lookups stand apart from that path and
 * differ on a miss: TerrName gives a fixed text, FennoErrorText gives null.
 */
#include "result_codes.h"

#include "log.h"

#include "scanlink/results.h"

#include <cinttypes>

namespace {

// The code is signed here while callers pass uint32_t, so TerrName casts before it compares.
struct TerrEntry {
  int32_t code;
  const char* name;
};

// Scanned from the first row; the order matters only to that scan.
constexpr TerrEntry kTerrTable[] = {
    {0, "none"},
    {1, "TERR_INVALID_SESSION"},
    {2, "TERR_INVALID_PARAMETER"},
    {3, "TERR_SCANNER_NOT_FOUND"},
    {4, "TERR_SCANNER_NOT_LOCKED"},
    {5, "TERR_SCANNER_LOCK_FAILED"},
    {6, "TERR_SCANNER_LAMP_OFF"},
    {7, "TERR_CALIBRATION_FAILED"},
    {8, "TERR_OUT_OF_MEMORY"},
    {9, "TERR_UNKNOWN"},
    {10, "TERR_NOT_IMPLEMENTED"},
    {11, "TERR_SCANNER_HOME_FAILED"},
    {12, "TERR_SCANNER_COMMUNICATION_FAILED"},
    {13, "TERR_INVALID_TOOLKIT"},
    {14, "TERR_INVALID_PROPERTY"},
    {15, "TERR_SCANNER_END_OF_PAGE"},
    {16, "TERR_CANCEL_PRESSED"},
    {17, "TERR_SCANNER_LAMP_FAILED"},
    {18, "TERR_NET_SOCKET_BUSY"},
    {19, "TERR_THERMAL_FAN_FAILED"},
    {20, "TERR_BACKGROUND_COLOR_CHANGE_FAILED"},
    {21, "TERR_ROTATION_BYTES_EXCEEDED"},
    {100, "TERR_ADF_JAMMED"},
    {101, "TERR_ADF_EMPTY"},
    {102, "TERR_ADF_END_OF_PAGE"},
    {103, "TERR_ADF_HATCH_OPEN"},
    {104, "TERR_APF_JAMMED"},
    {105, "TERR_APF_GENERAL_ERROR"},
    {106, "TERR_ADF_DUPLEX_PAGE_TOO_SHORT"},
    {107, "TERR_ADF_DUPLEX_PAGE_TOO_LONG"},
    {108, "TERR_ADF_PICK_FAILED"},
    {109, "TERR_ADF_MPD"},
    {110, "TERR_ADF_MPD_SENSOR_FAILED"},
    {111, "TERR_ADF_INPUT_TRAY_FAILED"},
    {112, "TERR_ADF_INPUT_TRAY_OVERLOADED"},
    {130, "TERR_JAM_INPUT_TRAY"},
    {131, "TERR_JAM_OUTPUT_TRAY"},
    {132, "TERR_JAM_CLEANOUT"},
    {133, "TERR_JAM_DOOR1"},
    {134, "TERR_JAM_DOOR2"},
    {135, "TERR_JAM_DOOR3"},
    {136, "TERR_OPEN_DOOR1"},
    {137, "TERR_OPEN_DOOR2"},
    {138, "TERR_OPEN_DOOR3"},
    {139, "TERR_OPEN_INPUT_TRAY"},
    {140, "TERR_OPEN_ADF_PLATEN"},
    {120, "TERR_DIAG_NO_ADF"},
    {121, "TERR_DIAG_MOVE_FAILED"},
    {200, "TERR_STRINGTABLE_NO_RESDLL"},
    {201, "TERR_STRINGTABLE_NO_STRINGS"},
    {300, "TERR_XPA_LAMP_FAILED"},
    {320, "TERR_BACKING_NOT_REMOVED (TMA)"},
    {321, "TERR_TEMPLATE (TMA)"},
    {322, "TERR_UNPLUGGED (TMA)"},
    {323, "TERR_BUSY (TMA)"},
    {301, "TERR_XPA_ALIGN_FAILED"},
    {400, "TERR_RESERVE_BUSY"},
    {401, "TERR_RESERVE_FAILED"},
    {500, "TERR_SPF_NOT_SUPPORTED"},
    {600, "TERR_NO_DESTINATIONS"},
    {700, "TERR_IMPRINTER_NO_PAPER"},
    {701, "TERR_IMPRINTER_NO_CARTRIDGE"},
};
// Stops the build when a row is added or dropped without changing this count. It does not notice
// two rows with the same code; the scan would then return the earlier one.
static_assert(std::size(kTerrTable) == 62);

// The name is typed by hand beside the constant, so renaming a constant means changing both halves
// of its row.
struct FennoEntry {
  HRESULT result;
  const char* name;
};

// General codes such as E_FAIL have no row, so a lookup of them finds no name here.
constexpr FennoEntry kFennoErrors[] = {
    {FENNO_E_DEVICE_ABORT, "FENNO_E_DEVICE_ABORT"},
    {FENNO_E_SNF_REDISCOVERY, "FENNO_E_SNF_REDISCOVERY"},
    {FENNO_E_SNF_REDISCOVERY_NO_DEVICE, "FENNO_E_SNF_REDISCOVERY_NO_DEVICE"},
    {FENNO_E_SNF_REDISCOVERY_NO_NETWORK_DATA, "FENNO_E_SNF_REDISCOVERY_NO_NETWORK_DATA"},
    {FENNO_E_SNF_REDISCOVERY_MUTEX, "FENNO_E_SNF_REDISCOVERY_MUTEX"},
    {FENNO_E_SNF_REDISCOVERY_LIBRARY, "FENNO_E_SNF_REDISCOVERY_LIBRARY"},
    {FENNO_E_SNF_REDISCOVERY_CCI, "FENNO_E_SNF_REDISCOVERY_CCI"},
    {FENNO_E_SCONF_REJECTED, "FENNO_E_SCONF_REJECTED"},
    {FENNO_E_SCONF_REDISCOVERY_BADNAME, "FENNO_E_SCONF_REDISCOVERY_BADNAME"},
    {FENNO_E_SCONF_SCL_ERROR, "FENNO_E_SCONF_SCL_ERROR"},
    {FENNO_E_SCONF_BUSY, "FENNO_E_SCONF_BUSY"},
    {FENNO_E_BDR_GENERAL, "FENNO_E_BDR_GENERAL"},
    {FENNO_E_BDR_JPEG, "FENNO_E_BDR_JPEG"},
    {FENNO_E_BDR_REALIGNMENT, "FENNO_E_BDR_REALIGNMENT"},
    {FENNO_E_BDR_IP, "FENNO_E_BDR_IP"},
    {FENNO_E_LAMP_FLATBED, "FENNO_E_LAMP_FLATBED"},
    {FENNO_E_LAMP_ADF, "FENNO_E_LAMP_ADF"},
    {FENNO_E_LAMP_TMA, "FENNO_E_LAMP_TMA"},
    {FENNO_E_SCONF_FIREWALL, "FENNO_E_SCONF_FIREWALL"},
};

// One row of the mapping: the HRESULT and TERR code a status becomes, and the
// line that names the problem, if any.
struct StatusMapping {
  // The search key. A status must stand in one table only, since a row in kOtherKinds is not
  // reached when kDeviceProblems has the same status.
  CINDRAL_STATUS status;
  // Not a failure in every row: end of page maps to S_OK, and only error_code tells it from plain
  // success.
  HRESULT result;
  uint32_t error_code;
  // Null means that no extra line is logged for this status.
  const char* problem;
};

// Shared by the rows for CINDRAL_INVALID_SCAN_PARAMETER and CINDRAL_NOT_SUPPORTED, so both give
// the same log line.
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

// The fallback is used by address and never searched for, so its status of 0 is only filler.
constexpr StatusMapping kUnknownStatus = {0, E_FAIL, TERR_UNKNOWN, nullptr};

// N is deduced from the array, so tables of different lengths share one search. The pointer
// returned leads into a constant table and stays valid for the life of the program.
template <size_t N>
const StatusMapping* FindStatus(const StatusMapping (&table)[N], CINDRAL_STATUS status) {
  for (const StatusMapping& row : table)
    if (row.status == status) return &row;
  // A miss is left to the caller, which either tries the next table or takes the fallback row.
  return nullptr;
}

}  // namespace

// Never returns null, so the result can go straight to a %s. Code 0 gives "none"; code 22 falls in
// the gap between 21 and 100 and gives the fixed text at the end.
const char* TerrName(uint32_t code) {
  for (const TerrEntry& entry : kTerrTable)
    if (entry.code == static_cast<int32_t>(code)) return entry.name;
  return "error string not defined";
}

// Returns null for a result without a row, so callers must test it before using it as a string.
const char* FennoErrorText(HRESULT result) {
  for (const FennoEntry& entry : kFennoErrors)
    if (entry.result == result) return entry.name;
  return nullptr;
}

// Adds to the text already in entry: "failed" with FENNO_E_BDR_IP becomes "failed
// (FENNO_E_BDR_IP)". A result without a name leaves entry as it was.
void FennoErrorName(std::string& entry, HRESULT result) {
  if (const char* name = FennoErrorText(result)) entry.append(" (").append(name).append(")");
}

// Gives its answer in two parts, and callers need both. CINDRAL_NO_PERMISSION returns
// FENNO_E_SCONF_FIREWALL with TERR_SCANNER_COMMUNICATION_FAILED, while CINDRAL_END_OF_PAGE returns
// S_OK with TERR_SCANNER_END_OF_PAGE.
HRESULT MapOrbToFennoError(CLog* log, CINDRAL_STATUS status, uint32_t* pdwErrorCode) {
  // Tested before the first write and before any logging, so a null pointer leaves no trace in the
  // log.
  if (pdwErrorCode == nullptr) return E_POINTER;
  *pdwErrorCode = TERR_NONE;
  // The status prints as the signed 32-bit number the log has always shown.
  LogPrintf(log, 64, "MapOrbToFennoError: Entry Status: %" PRId32, static_cast<int32_t>(status));
  // Success leaves TERR_NONE in place and skips the exit line.
  if (status == CINDRAL_SUCCESS) return S_OK;

  const StatusMapping* row = FindStatus(kDeviceProblems, status);
  if (row == nullptr) {
    // Logged for an unknown status as well, because it comes before the second search.
    LogPrintf(log, 64, "MapOrbToFennoError: check the other kinds of problems");
    row = FindStatus(kOtherKinds, status);
    // From here on row is never null, so the lines below use it without a test.
    if (row == nullptr) row = &kUnknownStatus;
  }
  *pdwErrorCode = row->error_code;
  if (row->problem != nullptr) LogPrintf(log, 64, "%s", row->problem);
  // Shows the status that came in, not the HRESULT going out.
  LogPrintf(log, 64, "MapOrbToFennoError: Exit Status: %" PRId32 " *pdwErrorCode %" PRId32,
            static_cast<int32_t>(status), static_cast<int32_t>(*pdwErrorCode));
  return row->result;
}
