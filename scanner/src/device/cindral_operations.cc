// The device client's small operations: reservation, the user-ready-to-scan
// state, the feeder's paper sensor, the transparency adapter's orientation,
// two values from the capabilities, the switch values and two record dumps.
#include "device/cindral_scan.h"

#include "os/timeouts.h"
#include "scan/constants.h"

namespace {

// `call` on the scan proxy: Scan2 when the device has it, else Scan.
template <class Call>
auto OnScanProxy(CindralScan& client, Call call) {
  // Both calls must return the same type, because the conditional has a single result. The callers
  // pass generic lambdas, which are compiled once for each proxy type.
  return client.UsesScan2() ? call(client.pd_scanner2) : call(client.pd_scanner);
}

// The returned state means nothing if the call raised an exception, so callers check pd_ev before
// they use it.
uint32_t AskUserReady(CindralScan& client) {
  return OnScanProxy(client, [&](auto& proxy) { return proxy._get_userReadyToScan(client.pd_ev); });
}

// Returns nothing: a failure shows up in pd_ev alone, and each caller has to look there.
void TellUserReady(CindralScan& client, uint32_t state) {
  OnScanProxy(client, [&](auto& proxy) { proxy._set_userReadyToScan(state, client.pd_ev); });
}

}  // namespace

CINDRAL_STATUS CindralScan::Reserve() {
  CLog* log = pd_log.get();
  // A nonzero id marks a reservation already held. Repeated calls then succeed without asking the
  // device, even while a page is in flight.
  if (pd_reservation_id != 0) {
    LogPrintf(log, kLogCalls, " CindralScan::Reserve: cindral_status %x", CINDRAL_SUCCESS);
    return CINDRAL_SUCCESS;
  }
  // Refused because the reply to a new call would have to be read from the connection that is
  // carrying the page.
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  uint32_t id = 0;
  uint32_t result = OnScanProxy(*this, [&](auto& proxy) { return proxy.Reserve(&id, kReserveTimeoutSeconds, pd_ev); });
  CINDRAL_STATUS status = result;
  // An exception overrides the returned value, which says nothing reliable when the call did not
  // complete.
  if (pd_ev.has_exception()) {
    status = StatusFromException(pd_ev);
    LogPrintf(log, kLogError, " CindralScan::Reserve:err: pd_scanner.Reserve %x", status);
  }
  if (status == CINDRAL_SUCCESS) {
    // Only a reservation the device granted is kept (and sent in tickets).
    pd_reservation_id = id;
    // The id is already stored, so a failure from here on is reported although the reservation
    // stands. Unreserve can still give it back.
    const uint32_t state = AskUserReady(*this);
    if (pd_ev.has_exception()) {
      status = StatusFromException(pd_ev);
      LogPrintf(log, kLogError, " CindralScan::Reserve:err: pd_scanner.Reserve %x", status);
      return status;
    }
    // Moves the device from idle to waiting and leaves a state other than idle as it is, so a
    // state already set on the device is not overwritten.
    if (state == USER_READY_IDLE) {
      TellUserReady(*this, USER_READY_WAIT);
      if (pd_ev.has_exception()) {
        status = StatusFromException(pd_ev);
        LogPrintf(log, kLogError, " CindralScan::Reserve:err: pd_scanner.userReadyToScan (Wait) %x", status);
      }
    }
  } else {
    LogPrintf(log, kLogError, " CindralScan::Reserve:err: CINDRAL_SUCCESS != cindral_status %x", status);
  }
  LogPrintf(log, kLogCalls, " CindralScan::Reserve: cindral_status %x", status);
  return status;
}

CINDRAL_STATUS CindralScan::Unreserve() {
  CLog* log = pd_log.get();
  // With no reservation there is nothing to release. This is success, so cleanup code can call
  // Unreserve without knowing whether Reserve worked.
  if (pd_reservation_id == 0) return CINDRAL_SUCCESS;
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  uint32_t result = OnScanProxy(*this, [&](auto& proxy) { return proxy.Unreserve(pd_reservation_id, pd_ev); });
  CINDRAL_STATUS status = result;
  if (pd_ev.has_exception()) {
    status = StatusFromException(pd_ev);
    LogPrintf(log, kLogError, " CindralScan::Unreserve:err: pd_scanner.Unreserve %x", status);
  }
  if (status == CINDRAL_SUCCESS) {
    // Sent after the release is accepted: if the device refuses to release, its user-ready state
    // stays unchanged along with the reservation.
    TellUserReady(*this, USER_READY_IDLE);
    if (pd_ev.has_exception()) {
      status = StatusFromException(pd_ev);
      LogPrintf(log, kLogError, " CindralScan::Unreserve:err: pd_scanner.userReadyToScan (Idle) %x", status);
    }
    // Cleared even when the idle message failed, because the device has already released the id.
    // Keeping it would make the next Reserve return early without holding anything. The returned
    // status still reports the failed message.
    pd_reservation_id = 0;
  } else {
    // Kept, so a later Unreserve tries again.
    LogPrintf(log, kLogError, " CindralScan::Unreserve:err: CINDRAL_SUCCESS != cindral_status %x", status);
  }
  LogPrintf(log, kLogCalls, " CindralScan::Unreserve: cindral_status %x", status);
  return status;
}

// Passes the state on without checking its value or whether a reservation is held.
CINDRAL_STATUS CindralScan::SetUserReadyToScanState(uint32_t state) {
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  TellUserReady(*this, state);
  // The setter has no return value, so the status rests on the environment alone, and no exception
  // has to come out as CINDRAL_SUCCESS.
  CINDRAL_STATUS status = StatusFromException(pd_ev);
  if (status != CINDRAL_SUCCESS)
    LogPrintf(pd_log.get(), kLogError, " CindralScan::SetUserReadyToScanState:err: pd_scanner.userReadyToScan %x", status);
  LogPrintf(pd_log.get(), kLogCalls, " CindralScan::SetUserReadyToScanState: urs %u", state);
  return status;
}

CINDRAL_STATUS CindralScan::GetUserReadyToScanState(uint32_t* state) {
  if (PageInFlight()) {
    if (state != nullptr) *state = USER_READY_IDLE;  // as a failed read leaves it
    return CINDRAL_INVALID_STATE;
  }
  // Held apart from the value handed out until the exception check has shown that it is a real
  // answer.
  const uint32_t answer = AskUserReady(*this);
  CINDRAL_STATUS status = StatusFromException(pd_ev);
  // A state that could not be read is idle.
  uint32_t value = USER_READY_IDLE;
  if (status != CINDRAL_SUCCESS) {
    LogPrintf(pd_log.get(), kLogError, " CindralScan::GetUserReadyToScanState:err: pd_scanner.userReadyToScan %x", status);
  } else {
    value = answer;
  }
  if (state != nullptr) *state = value;
  LogPrintf(pd_log.get(), kLogCalls, " CindralScan::GetUserReadyToScanState: urs %u", value);
  return status;
}

// Writes *ready just for a loaded feeder. On every other outcome the caller's value stays, so the
// caller must set it to 0 before the call. The exit log line reads it too.
CINDRAL_STATUS CindralScan::IsADFReady(uint8_t* ready) {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogGeneral, "CindralScan:IsADFReady: entry");
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  ScanStatus answer;
  const uint32_t result = OnScanProxy(*this, [&](auto& proxy) { return proxy.GetStatus(answer, pd_ev); });
  if (pd_ev.has_exception()) {
    CINDRAL_STATUS status = StatusFromException(pd_ev);
    LogPrintf(log, kLogError, " CindralScan:IsADFReady:err: CheckAndGetCapabilities %x", status);
    // An exception that maps to success does not end the call; the proxy's returned value then
    // decides.
    if (status != CINDRAL_SUCCESS) return status;
  }
  if (result == CINDRAL_SUCCESS) {
    if (answer.adfState() == ADF_STATE_LOADED && ready != nullptr) *ready = 1;
  } else {
    LogPrintf(log, kLogGeneral, "CindralScan:IsADFReady: returnValue != CINDRAL_SUCCESS %u", result);
  }
  LogPrintf(log, kLogGeneral, "CindralScan:IsADFReady: exit ADFLoaded %d", ready != nullptr ? *ready : 0);
  return result;
}

CINDRAL_STATUS CindralScan::GetTMAOrientation(int32_t* orientation) {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogGeneral, "CindralScan:GetTMAOrientation: entry pd_scan2 %u", pd_scan2);
  LogPrintf(log, kLogGeneral, "CindralScan:GetTMAOrientation: entry pd_scan2 %u TRUE = 1", pd_scan2);
  int32_t value = 0;
  // Stands as the answer for a first-generation device, where the query below is not made.
  CINDRAL_STATUS status = CINDRAL_NOT_SUPPORTED;
  // Tests the generation first, so a first-generation device answers CINDRAL_NOT_SUPPORTED even
  // during a page; the in-flight limit matters just where a call would be sent.
  if (UsesScan2() && PageInFlight()) {
    if (orientation != nullptr) *orientation = 0;
    return CINDRAL_INVALID_STATE;
  }
  if (UsesScan2()) {
    status = pd_scanner2.QueryTMAOrientation(pd_reservation_id, &value, pd_ev);
    LogPrintf(log, kLogGeneral,
              " CindralScan:GetTMAOrientation:  %d (1:Film),(2:Slide),(-1:Backing on),(-2:bad holder), (-3:unplugged)",
              value);
  } else {
    LogPrintf(log, kLogGeneral, " CindralScan:GetTMAOrientation:  not supported; pd_scan2 %u", pd_scan2);
  }
  if (pd_ev.has_exception()) {
    CINDRAL_STATUS failure = StatusFromException(pd_ev);
    LogPrintf(log, kLogError, " CindralScan:GetTMAOrientation:err pd_ev: QueryTMAOrientation %x", failure);
    if (failure != CINDRAL_SUCCESS) {
      if (orientation != nullptr) *orientation = 0;
      return failure;
    }
  }
  // The proxy may have written a value before it reported failure. Resetting it gives the caller
  // 0, which is none of the codes named in the log line above (1, 2, -1, -2, -3).
  if (status != CINDRAL_SUCCESS) {
    LogPrintf(log, kLogGeneral, " CindralScan:GetTMAOrientation:err: QueryTMAOrientation %x", status);
    value = 0;
  }
  if (orientation != nullptr) *orientation = value;
  LogPrintf(log, kLogGeneral, "CindralScan:GetTMAOrientation: exit tmaOrientation %d status %u", value, status);
  return status;
}

// Answers from the stored control panel record without asking the device. A missing record gives 0
// with success, so the caller cannot tell it from an empty destination list.
CINDRAL_STATUS CindralScan::GetDestinationListEntry(uint32_t* count) {
  const uint32_t value = pd_pControlPanelCap ? pd_pControlPanelCap->dwDestinationListEntries : 0;
  LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:GetDestinationListEntry: entry :dwType %u", value);
  if (count != nullptr) *count = value;
  return CINDRAL_SUCCESS;
}

// Reports the vendor value held by the client; no call is sent, so it also works while a page is
// in flight.
CINDRAL_STATUS CindralScan::GetScannerVendor(uint32_t* vendor) {
  LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:GetScannerVendor: entry :pd_scan_vendor %u", pd_scan_vendor);
  if (vendor != nullptr) *vendor = pd_scan_vendor;
  return CINDRAL_SUCCESS;
}

void CindralScan::SetSwitchValues(uint32_t value1, uint32_t value2, uint32_t value3) {
  pd_switch_values = {value1, value2, value3};
  LogPrintf(pd_log.get(), kLogGeneral, "CindralScan:SetSwitchValues:  dwValue1 %u dwValue2 %u dwValue3 %u", value1, value2,
            value3);
}

void CindralScan::LogControlPanel(const CONTROL_PANEL_CAPABILITIES& r) {
  CLog* log = pd_log.get();
  LogPrintf(log, kLogDump, "CindralScan::<<LogControlPanel>>");
  LogPrintf(log, kLogDump, "HasControlPanel   : %u", r.byHasControlPanel);
  LogPrintf(log, kLogDump, "SupportedValues   : %u", r.dwSupportedValues);
  LogPrintf(log, kLogDump, "SupportedStrings  : %u", r.dwSupportedStrings);
  LogPrintf(log, kLogDump, "DestListEntries   : %u", r.dwDestinationListEntries);
  LogPrintf(log, kLogDump, "MaxDestListEntryLen:%u", r.dwMaxDestinationListEntryLength);
  LogPrintf(log, kLogDump, " ");
}

void CindralScan::LogCompressionCaps(const COMPRESSION_CAPABILITIES& r) {
  CLog* log = pd_log.get();
  // One format and one value per row. The value is uint32_t so that narrower fields, such as
  // wMaxHWCompressionResolution, are widened to match %u.
  struct Line {
    const char* format;
    uint32_t value;
  };
  const Line lines[] = {
      {"TypesOfCompression       : %u", r.dwTypesOfCompression},
      {"DefaultCompressionType   : %u", r.dwDefaultCompressionType},
      {"CompressionLongevity     : %u", r.dwCompressionLongevity},
      {"JPEGLevelMinimum         : %u", r.dwJPEGLevelMinimum},
      {"JPEGLevelMaximum         : %u", r.dwJPEGLevelMaximum},
      {"CompressionOptions       : %u", r.dwCompressionOptions},
      {"MaxHWCompressionRes      : %u", r.wMaxHWCompressionResolution},
      {"ExcludeColorCompressTypes: %u", r.dwExcludeColorCompressionTypes},
      {"ExcludeGreyCompressTypes : %u", r.dwExcludeGreyscaleCompressionTypes},
      {"ExcludeBWCompressionTypes: %u", r.dwExcludeBWCompressionTypes},
  };
  LogPrintf(log, kLogDump, "CindralScan::<<LogCompressionCaps>>");
  // The format comes from the table, so each row must contain exactly one %u and no other
  // conversion.
  for (const Line& line : lines) LogPrintf(log, kLogDump, line.format, line.value);
  LogPrintf(log, kLogDump, " ");
}
