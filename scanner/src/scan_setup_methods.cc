// What a host sets up before a scan besides the parameters: compression,
// the feeder's options and readiness, and the duplex toggle.
#include "cindral_scan.h"
#include "method_pattern.h"
#include "scanner.h"

#include "scanlink/results.h"

#include <cinttypes>

namespace {

constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;
constexpr uint32_t kAdfDuplex = 0x1, kAdfMultipageFlow = 0x4;
// The feeder lines name a model number the object does not keep.
constexpr int32_t kModelNumber = 0;

using ClientPin = DeviceClientSlot::Pin;

}  // namespace

HRESULT CScanner::SetCompressionType(uint32_t hSession, uint32_t dwType, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetCompressionType", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t*) {
                     LogPrintf(log_.get(), kLogGeneral, "SetCompressionType: Compression %" PRId32 " ( 1 = none, 4 = JPEG",
                               static_cast<int32_t>(dwType));
                     // Its status is not looked at: the type is only stored.
                     if (ClientPin client = session->state.pCindralScan.Use()) client->SetCompressionType(dwType);
                     return S_OK;
                   });
}

HRESULT CScanner::SetADFOptions(uint32_t hSession, uint32_t dwADFOptionsSelected, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetADFOptions", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t*) -> HRESULT {
                     CLog* log = log_.get();
                     const int32_t model = kModelNumber;
                     LogPrintf(log, kLogGeneral,
                               "SetADFOptions: Model %" PRId32 ":  dwADFOptionsSelected =  %x T_ADF_DUPLEX = %x T_ADF_MULTIPAGE_FLOW %x",
                               model, dwADFOptionsSelected, kAdfDuplex, kAdfMultipageFlow);
                     if (dwADFOptionsSelected & kAdfDuplex) {
                       if (ClientPin client = session->state.pCindralScan.Use()) client->SetDuplex(1);
                       LogPrintf(log, kLogGeneral, "SetADFOptions: Model %" PRId32 ": T_ADF_DUPLEX ", model);
                     }
                     // Duplex is never switched off here.
                     return (dwADFOptionsSelected & (kAdfDuplex | kAdfMultipageFlow)) != 0 ? S_OK : E_FAIL;
                   });
}

HRESULT CScanner::ADFIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::ADFIsReady", kLogCalls, kLocked}, hSession, pdwErrorCode, {pbIsReady}, {Cleared(pbIsReady)},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     ClientPin client = session->state.pCindralScan.Use();
                     const CINDRAL_STATUS status = client ? client->IsADFReady(pbIsReady) : CINDRAL_COMM_FAILURE;
                     if (status != CINDRAL_SUCCESS) return DeviceResult("ADFIsReady", status, error_code);
                     if (*pbIsReady == 0) *error_code = TERR_ADF_EMPTY;
                     LogPrintf(log_.get(), kLogGeneral, "ADFIsReady : PaperLoaded %" PRId32, static_cast<int32_t>(*pbIsReady));
                     return S_OK;
                   });
}

namespace {

// The device has no hardware duplex toggle: both directions refuse.
HRESULT NoDuplexToggle(CLog* log, uint32_t* error_code) {
  LogPrintf(log, kLogDetail, "HWDuplexToggleState: We don't have a hardware toggle");
  *error_code = TERR_INVALID_PARAMETER;
  return E_FAIL;
}

}  // namespace

HRESULT CScanner::GetHWDuplexToggleState(uint32_t hSession, uint8_t* pbyState, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::GetHWDuplexToggleState", 0, kLocked}, hSession, pdwErrorCode, {pbyState}, {},
                   [&](SessionRef&, uint32_t* error_code) { return NoDuplexToggle(log_.get(), error_code); });
}

HRESULT CScanner::SetHWDuplexToggleState(uint32_t hSession, uint8_t, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::SetHWDuplexToggleState", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef&, uint32_t* error_code) { return NoDuplexToggle(log_.get(), error_code); });
}
