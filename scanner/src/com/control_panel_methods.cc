// IControlPanel: the device's front panel, judged against the session's copy
// of the control-panel record. Only the destination-list count is read from
// the device; values and strings sent to the panel are checked and dropped.
#include "com/method_pattern.h"
#include "com/scanner.h"
#include "com/wide_string.h"

#include "scanlink/results.h"
#include "scanlink/values.h"

#include <algorithm>
#include <cinttypes>
#include <string>

namespace {

// Answers the host's front-panel calls mostly from the capability record held in the session, so
// what that record declares decides which variables and strings get past the first check. Reads
// can yield a destination-list count or a plain zero. Setters for values and strings end in E_FAIL
// even when their arguments pass, and the error code then tells a bad argument from a request that
// was merely dropped. The code page is the one setting that can succeed, and only for a single
// value.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;
constexpr uint32_t kCodePageWestern = 1252;

// One shared bit is enough: with supported 0x5, variable 0x4 passes and 0x2 does not. Zero shares
// no bit and so is never supported. A variable with several bits can pass, which is why callers go
// on to compare it with exact constants.
bool Supported(uint32_t supported, uint32_t variable) { return (supported & variable) != 0; }

// At most `limit` UTF-16 units of a host's string, up to its NUL.
std::u16string HostText(const char16_t* text, size_t limit) {
  // The limit is tested before each unit is read, so a buffer without a NUL is never read past it.
  // "Ready" with limit 3 gives "Rea", with limit 10 the whole word. A null pointer gives an empty
  // string. The limit counts UTF-16 units, so a cut can fall inside a surrogate pair.
  std::u16string copy;
  if (text == nullptr) return copy;
  while (copy.size() < limit && text[copy.size()] != u'\0') copy.push_back(text[copy.size()]);
  return copy;
}

}  // namespace

// The session's ControlPanelCaps slot is handed to the fetch along with the caller's record,
// because the other panel methods judge by that slot and not by what the caller holds.
HRESULT CScanner::GetControlPanelCapabilities(uint32_t hSession, CONTROL_PANEL_CAPABILITIES* pCapabilities,
                                              uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetControlPanelCapabilities", kLogCalls, kLocked}, hSession, pdwErrorCode, {pCapabilities},
                   {Cleared(pCapabilities)}, [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     const CINDRAL_STATUS status = FetchCapabilities(
                         session, &CindralScan::GetControlPanelCapabilities, pCapabilities, &SessionCaps::ControlPanelCaps);
                     return DeviceResult("GetControlPanelCapabilities", status, error_code, {kLogError, "General Status (2)"});
                   });
}

// Two variables have an answer: the destination-list entry, asked of the device, and the zero
// value. Another variable is refused even if the record declares it.
HRESULT CScanner::GetControlPanelValue(uint32_t hSession, uint32_t dwVariable, uint32_t* pdwValue,
                                       uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetControlPanelValue", kLogCalls, kLocked}, hSession, pdwErrorCode, {pdwValue}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     // A local copy keeps the support check and the fallback count below on the
                     // same record.
                     const CONTROL_PANEL_CAPABILITIES caps = session->state.Caps(&SessionCaps::ControlPanelCaps);
                     if (!Supported(caps.dwSupportedValues, dwVariable)) {
                       LogPrintf(log, kLogGeneral, "GetControlPanelValue ControlPanelCaps.dwSupportedValues) == 0 dwVariable %d",
                                 static_cast<int32_t>(dwVariable));
                       *error_code = TERR_INVALID_PARAMETER;
                       return E_FAIL;
                     }
                     // Collected in a local so that the failure paths here leave *pdwValue
                     // unwritten. Its starting 0 is also the finished answer for
                     // CONTROL_PANEL_VALUE_ZERO.
                     uint32_t value = 0;
                     if (dwVariable == CONTROL_PANEL_VALUE_DESTINATION_LIST_ENTRY) {
                       const CINDRAL_STATUS status =
                           CallDevice(session, [&](CindralScan& c) { return c.GetDestinationListEntry(&value); });
                       if (status != CINDRAL_SUCCESS)
                         return DeviceResult("GetControlPanelValue", status, error_code, {kLogGeneral, "General Status (2)"});
                       // A successful call that reports 0 is replaced by the count in the
                       // capability record: if the device says 0 and the record says 5, the host
                       // gets 5. The result is still 0 when the record has none either.
                       if (value == 0) {
                         LogPrintf(log, kLogGeneral, "GetControlPanelValue GetDestinationListEntry should not be 0");
                         value = caps.dwDestinationListEntries;
                         LogPrintf(log, kLogGeneral, "GetControlPanelValue DestinationListEntry now %" PRIu32, value);
                       }
                     } else if (dwVariable != CONTROL_PANEL_VALUE_ZERO) {
                       *error_code = TERR_INVALID_PARAMETER;
                       return E_FAIL;
                     }
                     *pdwValue = value;
                     LogPrintf(log, kLogPolling, "Control Panel: Variable %" PRIu32 " set to %" PRIu32, dwVariable, value);
                     return S_OK;
                   });
}

// The support check decides only whether a line is logged; supported or not, the variable is
// refused with the same code. The value itself is not even named.
HRESULT CScanner::SetControlPanelValue(uint32_t hSession, uint32_t dwVariable, uint32_t, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetControlPanelValue", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) {
                     if (!Supported(session->state.Caps(&SessionCaps::ControlPanelCaps).dwSupportedValues, dwVariable))
                       LogPrintf(log_.get(), kLogGeneral,
                                 "SetControlPanelValue ControlPanelCaps.dwSupportedValues) == 0 dwVariable %d",
                                 static_cast<int32_t>(dwVariable));
                     // No panel value can be set.
                     *error_code = TERR_INVALID_PARAMETER;
                     return E_FAIL;
                   });
}

// Nothing is stored or sent to the device: 1252 is acknowledged, and another page such as 65001 is
// refused.
HRESULT CScanner::SetCodePage(uint32_t hSession, uint32_t dwValue, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetCodePage", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef&, uint32_t* error_code) {
                     if (dwValue == kCodePageWestern) return S_OK;
                     *error_code = TERR_INVALID_PARAMETER;
                     return E_FAIL;
                   });
}

namespace {

// The checks both string methods make; true for the LCD line, the one
// string a panel has.
bool IsLcdLine(CLog* log, const char* method, uint32_t supported, uint32_t variable, uint32_t* error_code) {
  // Support is checked first so that the log tells a string the device lacks from one it declares
  // but this code does not handle. Both set the same error code.
  if (!Supported(supported, variable)) {
    LogPrintf(log, kLogGeneral, "%s ControlPanelCaps.dwSupportedStrings) == 0 dwVariable %d", method,
              static_cast<int32_t>(variable));
    *error_code = TERR_INVALID_PARAMETER;
    return false;
  }
  if (variable != T_CONTROL_PANEL_STRING_LCD1) {
    LogPrintf(log, kLogGeneral, "%s T_CONTROL_PANEL_STRING_LCD1 !=  dwVariable %d", method, static_cast<int32_t>(variable));
    *error_code = TERR_INVALID_PARAMETER;
    return false;
  }
  // The error code is left alone on success; the caller decides what to report.
  return true;
}

}  // namespace

// Neither output is written here, so the caller must not read a string or a length after the call.
HRESULT CScanner::GetControlPanelString(uint32_t hSession, uint32_t dwVariable, LPWSTR* ppszString, uint32_t* pdwBytes,
                                        uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetControlPanelString", kLogCalls, kLocked}, hSession, pdwErrorCode, {ppszString, pdwBytes},
                   {}, [&](SessionRef& session, uint32_t* error_code) {
                     // No panel string can be read back: no string is returned.
                     const uint32_t strings = session->state.Caps(&SessionCaps::ControlPanelCaps).dwSupportedStrings;
                     // Called for its log line and error code; the result is dropped because both
                     // outcomes end in E_FAIL. For the LCD line the error code stays as it was on
                     // entry to this body.
                     IsLcdLine(log_.get(), "GetControlPanelString", strings, dwVariable, error_code);
                     return E_FAIL;
                   });
}

// The read is bounded by the smaller of the LCD line's length and the caller's byte count. With a
// line of 16 and dwBytes 10, at most 5 units are read; with 7 bytes it is 3, as the odd byte
// cannot hold a unit.
HRESULT CScanner::SetControlPanelString(uint32_t hSession, uint32_t dwVariable, LPWSTR pszString, uint32_t dwBytes,
                                        uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetControlPanelString", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) {
                     const CONTROL_PANEL_CAPABILITIES caps = session->state.Caps(&SessionCaps::ControlPanelCaps);
                     if (!IsLcdLine(log_.get(), "SetControlPanelString", caps.dwSupportedStrings, dwVariable,
                                    error_code))
                       return E_FAIL;
                     // A line of no characters is no line.
                     const size_t line = caps.wMaxStringCharacters[0];
                     if (line == 0) {
                       *error_code = TERR_INVALID_PARAMETER;
                       return E_FAIL;
                     }
                     // Never read past the caller's bytes; the text goes nowhere.
                     [[maybe_unused]] const std::u16string text =
                         HostText(pszString, std::min<size_t>(line, dwBytes / sizeof(char16_t)));
                     return E_FAIL;
                   });
}

// Indexes start at zero: with 5 entries, 0 to 4 pass and 5 is refused. The test for no entries
// must come before the index test, since 0 - 1 would wrap to a limit that every index meets. The
// entry length is tested for zero for the same reason, as it too is reduced by 1. A length of 20
// allows at most 19 units to be read, and with no byte count from the caller, that is the only
// bound besides the NUL.
HRESULT CScanner::SetControlPanelDestinationString(uint32_t hSession, uint32_t dwIndex, LPWSTR pszString,
                                                   uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetControlPanelDestinationString", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) {
                     // The error code is set before the checks so that each early return carries
                     // it; it goes back to TERR_NONE only once they have all passed.
                     const CONTROL_PANEL_CAPABILITIES caps = session->state.Caps(&SessionCaps::ControlPanelCaps);
                     *error_code = TERR_INVALID_PARAMETER;
                     if (!Supported(caps.dwSupportedValues, CONTROL_PANEL_VALUE_DESTINATION_LIST_ENTRY)) {
                       // The string is narrowed just for the log, and one that gives no narrow
                       // text is logged as empty. The temporary lives until the call ends, so its
                       // c_str() stays valid while the line is written.
                       LogPrintf(log_.get(), kLogGeneral, "SetControlPanelDestinationString not supported dwIndex %d pszString%s",
                                 static_cast<int32_t>(dwIndex), NarrowHostString(pszString).value_or("").c_str());
                       return E_FAIL;
                     }
                     // A device that names no entries, or entries of no characters, has no list.
                     if (caps.dwDestinationListEntries == 0 || dwIndex > caps.dwDestinationListEntries - 1 ||
                         caps.dwMaxDestinationListEntryLength == 0)
                       return E_FAIL;
                     // Cut to the entry's length and dropped: nothing reaches the device, so
                     // the padding to that length is never made (its size is the record's).
                     [[maybe_unused]] const std::u16string entry =
                         HostText(pszString, caps.dwMaxDestinationListEntryLength - 1u);
                     *error_code = TERR_NONE;
                     // E_FAIL with TERR_NONE marks arguments that were acceptable but had no
                     // effect.
                     return E_FAIL;
                   });
}
