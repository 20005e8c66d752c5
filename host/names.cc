/*
 * Turns result codes into text by looking them up in constant tables, with a fallback for codes
 * that have no row. The component's own rows are generated from its shared code lists through a
 * ROW macro defined just around each use, so a code added to a list gets its name here without an
 * edit.
 */
#include "names.h"

#include "named_table.h"

#include "scanlink/fenno_codes.h"
#include "scanlink/terr_codes.h"

#include "platform/com.h"
#include "platform/win_error.h"

#include <cstdio>

namespace {

// #x takes the argument as spelled, before macro expansion, so NAMED(E_FAIL) gives the text
// "E_FAIL" beside its value. The cast is needed because failure HRESULTs are negative as signed
// numbers.
#define NAMED(x) {uint32_t(x), #x}

constexpr Named kResults[] = {
    NAMED(S_OK), NAMED(S_FALSE), NAMED(E_OUTOFMEMORY), NAMED(E_INVALIDARG), NAMED(E_ACCESSDENIED), NAMED(E_NOTIMPL), NAMED(E_NOINTERFACE), NAMED(E_POINTER), NAMED(E_FAIL),
    NAMED(E_UNEXPECTED), NAMED(E_PENDING), NAMED(CLASS_E_NOAGGREGATION), NAMED(CLASS_E_CLASSNOTAVAILABLE),
    NAMED(REGDB_E_CLASSNOTREG), NAMED(CO_E_OBJNOTREG),
    // The component's own, from its list.
#define ROW(name, code) {code, #name},
    SCANLINK_FENNO_CODES(ROW)
#undef ROW
};

// Win32 errors that come back wrapped as HRESULTs (facility 7).
constexpr Named kWin32[] = {
    NAMED(ERROR_SUCCESS), NAMED(ERROR_FILE_NOT_FOUND), NAMED(ERROR_PATH_NOT_FOUND), NAMED(ERROR_ACCESS_DENIED),
    NAMED(ERROR_INVALID_HANDLE), NAMED(ERROR_NOT_ENOUGH_MEMORY), NAMED(ERROR_BAD_FORMAT), NAMED(ERROR_INVALID_DATA),
    NAMED(ERROR_OUTOFMEMORY), NAMED(ERROR_GEN_FAILURE), NAMED(ERROR_FILE_EXISTS), NAMED(ERROR_INVALID_PARAMETER),
    NAMED(ERROR_INSUFFICIENT_BUFFER), NAMED(ERROR_ALREADY_EXISTS), NAMED(ERROR_MORE_DATA), NAMED(ERROR_NO_MORE_ITEMS),
    NAMED(ERROR_TOO_MANY_POSTS), NAMED(ERROR_TIMEOUT), NAMED(ERROR_BADDB), NAMED(ERROR_BADKEY), NAMED(ERROR_KEY_DELETED),
};

// The component's own list, so every code it can answer has its name here.
constexpr Named kTerr[] = {
#define ROW(name, code, text) {code, text},
    SCANLINK_TERR_CODES(ROW)
#undef ROW
};

}  // namespace

std::string HresultName(uint32_t result) {
  // Looked up before unwrapping, so 0x80070005 is named E_ACCESSDENIED and not as a wrapped Win32
  // error.
  if (const char* name = Find(kResults, result)) return name;
  // The upper half 0x8007 is the failure bit with facility 7; the lower half is the Win32 code.
  // 0x80070002 becomes HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), and a code without a row keeps
  // its number.
  if ((result & 0xFFFF0000u) == 0x80070000u) {
    const uint32_t code = result & 0xFFFFu;
    if (const char* name = Find(kWin32, code)) return std::string("HRESULT_FROM_WIN32(") + name + ")";
    return "HRESULT_FROM_WIN32(" + std::to_string(code) + ")";
  }
  // Only the top bit, the severity, is told here; the number itself is not part of the text.
  char text[48];
  std::snprintf(text, sizeof text, "%s HRESULT", (result & 0x80000000u) != 0 ? "unknown failure" : "unknown success");
  return text;
}

std::string TerrName(uint32_t code) {
  if (const char* name = Find(kTerr, code)) return name;
  return "unknown TERR code " + std::to_string(code);
}
