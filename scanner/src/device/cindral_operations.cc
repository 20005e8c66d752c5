// The device client's small operations: reservation, the user-ready-to-scan
// state, the feeder's paper sensor, the transparency adapter's orientation,
// two values from the capabilities, the switch values and two record dumps.
#include "device/cindral_scan.h"

#include "os/timeouts.h"
#include "scan/constants.h"

CINDRAL_STATUS CindralScan::Reserve() {
  CLog* log = log_.get();
  if (connection_.reservation_id != 0) {
    LogPrintf(log, kLogCalls, " CindralScan::Reserve: cindral_status %x", CINDRAL_SUCCESS);
    return CINDRAL_SUCCESS;
  }
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  uint32_t id = 0;
  const uint32_t result = connection_.service->Reserve(&id, kReserveTimeoutSeconds, env_);
  CINDRAL_STATUS status =
      env_.has_exception() ? CallStatus(env_, log, LogIf::kRaised, kLogError, " CindralScan::Reserve:err: pd_scanner.Reserve %x")
                            : result;
  if (status == CINDRAL_SUCCESS) {
    // Only a reservation the device granted is kept (and sent in tickets).
    connection_.reservation_id = id;
    const uint32_t state = connection_.service->GetUserReadyToScan(env_);
    if (env_.has_exception())
      return CallStatus(env_, log, LogIf::kRaised, kLogError, " CindralScan::Reserve:err: pd_scanner.Reserve %x");
    if (state == USER_READY_IDLE) {
      connection_.service->SetUserReadyToScan(USER_READY_WAIT, env_);
      status = CallStatus(env_, log, LogIf::kRaised, kLogError,
                          " CindralScan::Reserve:err: pd_scanner.userReadyToScan (Wait) %x");
    }
  } else {
    LogPrintf(log, kLogError, " CindralScan::Reserve:err: CINDRAL_SUCCESS != cindral_status %x", status);
  }
  LogPrintf(log, kLogCalls, " CindralScan::Reserve: cindral_status %x", status);
  return status;
}

CINDRAL_STATUS CindralScan::Unreserve() {
  CLog* log = log_.get();
  if (connection_.reservation_id == 0) return CINDRAL_SUCCESS;
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  const uint32_t result = connection_.service->Unreserve(connection_.reservation_id, env_);
  CINDRAL_STATUS status = env_.has_exception() ? CallStatus(env_, log, LogIf::kRaised, kLogError,
                                                              " CindralScan::Unreserve:err: pd_scanner.Unreserve %x")
                                                 : result;
  if (status == CINDRAL_SUCCESS) {
    connection_.service->SetUserReadyToScan(USER_READY_IDLE, env_);
    status = CallStatus(env_, log, LogIf::kRaised, kLogError,
                        " CindralScan::Unreserve:err: pd_scanner.userReadyToScan (Idle) %x");
    connection_.reservation_id = 0;
  } else {
    // Kept, so a later Unreserve tries again.
    LogPrintf(log, kLogError, " CindralScan::Unreserve:err: CINDRAL_SUCCESS != cindral_status %x", status);
  }
  LogPrintf(log, kLogCalls, " CindralScan::Unreserve: cindral_status %x", status);
  return status;
}

CINDRAL_STATUS CindralScan::SetUserReadyToScanState(uint32_t state) {
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  connection_.service->SetUserReadyToScan(state, env_);
  const CINDRAL_STATUS status = CallStatus(env_, log_.get(), LogIf::kFailed, kLogError,
                                          " CindralScan::SetUserReadyToScanState:err: pd_scanner.userReadyToScan %x");
  LogPrintf(log_.get(), kLogCalls, " CindralScan::SetUserReadyToScanState: urs %u", state);
  return status;
}

CINDRAL_STATUS CindralScan::GetUserReadyToScanState(uint32_t* state) {
  if (PageInFlight()) {
    if (state != nullptr) *state = USER_READY_IDLE;  // as a failed read leaves it
    return CINDRAL_INVALID_STATE;
  }
  const uint32_t answer = connection_.service->GetUserReadyToScan(env_);
  const CINDRAL_STATUS status = CallStatus(env_, log_.get(), LogIf::kFailed, kLogError,
                                          " CindralScan::GetUserReadyToScanState:err: pd_scanner.userReadyToScan %x");
  // A state that could not be read is idle.
  const uint32_t value = status == CINDRAL_SUCCESS ? answer : USER_READY_IDLE;
  if (state != nullptr) *state = value;
  LogPrintf(log_.get(), kLogCalls, " CindralScan::GetUserReadyToScanState: urs %u", value);
  return status;
}

CINDRAL_STATUS CindralScan::IsADFReady(uint8_t* ready) {
  CLog* log = log_.get();
  LogPrintf(log, kLogGeneral, "CindralScan:IsADFReady: entry");
  if (PageInFlight()) return CINDRAL_INVALID_STATE;
  ScanStatus answer;
  const uint32_t result = connection_.service->GetStatus(answer, env_);
  if (CINDRAL_STATUS status =
          CallStatus(env_, log, LogIf::kRaised, kLogError, " CindralScan:IsADFReady:err: CheckAndGetCapabilities %x"))
    return status;
  if (result == CINDRAL_SUCCESS) {
    if (answer.adfState() == ADF_STATE_LOADED && ready != nullptr) *ready = 1;
  } else {
    LogPrintf(log, kLogGeneral, "CindralScan:IsADFReady: returnValue != CINDRAL_SUCCESS %u", result);
  }
  LogPrintf(log, kLogGeneral, "CindralScan:IsADFReady: exit ADFLoaded %d", ready != nullptr ? *ready : 0);
  return result;
}

CINDRAL_STATUS CindralScan::GetTMAOrientation(int32_t* orientation) {
  CLog* log = log_.get();
  ScanService& service = *connection_.service;
  const uint32_t scan2 = Names().scan2;
  LogPrintf(log, kLogGeneral, "CindralScan:GetTMAOrientation: entry pd_scan2 %u", scan2);
  LogPrintf(log, kLogGeneral, "CindralScan:GetTMAOrientation: entry pd_scan2 %u TRUE = 1", scan2);
  int32_t value = 0;
  CINDRAL_STATUS status = CINDRAL_NOT_SUPPORTED;
  if (service.OffersTMAOrientation() && PageInFlight()) {
    if (orientation != nullptr) *orientation = 0;
    return CINDRAL_INVALID_STATE;
  }
  if (service.OffersTMAOrientation()) {
    status = service.QueryTMAOrientation(connection_.reservation_id, &value, env_);
    LogPrintf(log, kLogGeneral,
              " CindralScan:GetTMAOrientation:  %d (1:Film),(2:Slide),(-1:Backing on),(-2:bad holder), (-3:unplugged)",
              value);
  } else {
    LogPrintf(log, kLogGeneral, " CindralScan:GetTMAOrientation:  not supported; pd_scan2 %u", scan2);
  }
  if (const CINDRAL_STATUS failure = CallStatus(env_, log, LogIf::kRaised, kLogError,
                                                " CindralScan:GetTMAOrientation:err pd_ev: QueryTMAOrientation %x")) {
    if (orientation != nullptr) *orientation = 0;
    return failure;
  }
  if (status != CINDRAL_SUCCESS) {
    LogPrintf(log, kLogGeneral, " CindralScan:GetTMAOrientation:err: QueryTMAOrientation %x", status);
    value = 0;
  }
  if (orientation != nullptr) *orientation = value;
  LogPrintf(log, kLogGeneral, "CindralScan:GetTMAOrientation: exit tmaOrientation %d status %u", value, status);
  return status;
}

CINDRAL_STATUS CindralScan::GetDestinationListEntry(uint32_t* count) {
  const uint32_t value = caps_.control_panel ? caps_.control_panel->dwDestinationListEntries : 0;
  LogPrintf(log_.get(), kLogGeneral, "CindralScan:GetDestinationListEntry: entry :dwType %u", value);
  if (count != nullptr) *count = value;
  return CINDRAL_SUCCESS;
}

CINDRAL_STATUS CindralScan::GetScannerVendor(uint32_t* vendor) {
  LogPrintf(log_.get(), kLogGeneral, "CindralScan:GetScannerVendor: entry :pd_scan_vendor %u", caps_.vendor);
  if (vendor != nullptr) *vendor = caps_.vendor;
  return CINDRAL_SUCCESS;
}

void CindralScan::SetSwitchValues(uint32_t value1, uint32_t value2, uint32_t value3) {
  settings_.switch_values = {value1, value2, value3};
  LogPrintf(log_.get(), kLogGeneral, "CindralScan:SetSwitchValues:  dwValue1 %u dwValue2 %u dwValue3 %u", value1, value2,
            value3);
}

void CindralScan::LogControlPanel(const CONTROL_PANEL_CAPABILITIES& r) {
  CLog* log = log_.get();
  LogPrintf(log, kLogDump, "CindralScan::<<LogControlPanel>>");
  LogPrintf(log, kLogDump, "HasControlPanel   : %u", r.byHasControlPanel);
  LogPrintf(log, kLogDump, "SupportedValues   : %u", r.dwSupportedValues);
  LogPrintf(log, kLogDump, "SupportedStrings  : %u", r.dwSupportedStrings);
  LogPrintf(log, kLogDump, "DestListEntries   : %u", r.dwDestinationListEntries);
  LogPrintf(log, kLogDump, "MaxDestListEntryLen:%u", r.dwMaxDestinationListEntryLength);
  LogPrintf(log, kLogDump, " ");
}

void CindralScan::LogCompressionCaps(const COMPRESSION_CAPABILITIES& r) {
  CLog* log = log_.get();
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
  for (const Line& line : lines) LogPrintf(log, kLogDump, line.format, line.value);
  LogPrintf(log, kLogDump, " ");
}
