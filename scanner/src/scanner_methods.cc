// The methods besides the session pair and the scan path (scan_methods.cc,
// scan_setup_methods.cc). Each runs the common pattern's checks
// (out-pointers, cleared outputs, session handle, scanner lock), logs what it
// logs before its device work, and answers E_NOTIMPL with
// TERR_NOT_IMPLEMENTED once past them, until that work is built.
#include "method_pattern.h"
#include "scanner.h"

#include "scanlink/results.h"

#include <cinttypes>
#include <memory>
#include <new>

namespace {

constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

}  // namespace

// IScanner

HRESULT CScanner::LockScanner(uint32_t hSession, uint16_t wLockType, uint32_t dwTimeout, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::LockScanner", kLogCalls | kLogLocking, SessionNeed::kValid}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     LogPrintf(log, kLogLocking, "LockScanner: Entry ");
                     CScannerLock& lock = session->lock;
                     if (!session->Lock(wLockType, dwTimeout)) {
                       *error_code = TERR_SCANNER_LOCK_FAILED;
                       LogPrintf(log, kLogError, "LockScanner failed to set fenno software lock (not device lock)");
                       return E_FAIL;
                     }
                     LogPrintf(log, kLogDetail, "LockScanner sucessfully set software lock");
                     int32_t count = lock.GetLockCount();
                     LogPrintf(log, kLogGeneral, "LockScanner sucessfully set software lock: %d", count);
                     HRESULT result = S_OK;
                     if (count == 1) result = ConnectDeviceClient(*session, error_code);
                     LogPrintf(log, kLogLocking, "LockScanner: LockCount %d ", lock.GetLockCount());
                     return result;
                   });
}

HRESULT CScanner::ConnectDeviceClient(CScannerSession& session, uint32_t* error_code) {
  CLog* log = log_.get();
  CScannerLock& lock = session.lock;
  std::unique_ptr<CindralScan> client(
      new (std::nothrow) CindralScan(session.state.IODevName.c_str(), static_cast<int32_t>(session.state.dwDevIOType)));
  HRESULT result = S_OK;
  if (!client) {
    LogPrintf(log, kLogError, "LockScanner: pSessionState->pCindralScan == NULL; unlock");
    *error_code = TERR_INVALID_TOOLKIT;
    lock.Unlock();
    return E_FAIL;
  }
  LogPrintf(log, kLogGeneral, "LockScanner: Calling pCindralScan->Connect() LockCount %d ", lock.GetLockCount());
  CINDRAL_STATUS status = client->Connect();
  if (status == CINDRAL_SUCCESS) {
    session.state.pCindralScan.Install(std::move(client));
    return S_OK;
  }
  LogPrintf(log, kLogError, "LockScanner: Connect(): cindral_status != CINDRAL_SUCCESS");
  client.reset();
  result = MapOrbToFennoError(status, error_code);
  LogPrintf(log, kLogError, "LockScanner: General Status: hr %x, dwErrorCode %" PRIu32, static_cast<uint32_t>(result),
            *error_code);
  if (lock.Unlock()) {
    LogPrintf(log, kLogGeneral, "LockScanner - device lock problem decrement SW scanlock: %d", lock.GetLockCount());
  } else {
    LogPrintf(log, kLogGeneral, "LockScanner - device lock * SW lock problem");
  }
  return result;
}

HRESULT CScanner::UnlockScanner(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::UnlockScanner", kLogCalls | kLogLocking, SessionNeed::kValid}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     CScannerLock& lock = session->lock;
                     const int32_t count = lock.GetLockCount();
                     LogPrintf(log, kLogLocking, "UnLockScanner: LockCount %" PRId32 " ", count);
                     if (count == 1 && lock.IsLockedByCaller()) {
                       // Waits for calls of other threads still using the client.
                       if (std::unique_ptr<CindralScan> client = session->state.pCindralScan.Take()) {
                         CINDRAL_STATUS status = client->Disconnect();
                         if (status != CINDRAL_SUCCESS)
                           LogPrintf(log, kLogGeneral, "CloseScannerSession: UnlockScanner problem %x (probably unimportant)",
                                     status);
                       }
                     }
                     if (!lock.Unlock()) *error_code = TERR_SCANNER_NOT_LOCKED;
                     return S_OK;
                   });
}

// IADF, IADF2, IADF3

HRESULT CScanner::GetADFCapabilities(uint32_t hSession, ADF_CAPABILITIES* pADFCapabilities, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetADFCapabilities", kLogCalls, kLocked}, hSession, pdwErrorCode, {pADFCapabilities},
                   {Cleared(pADFCapabilities)}, NotBuiltYet);
}

HRESULT CScanner::ADFPaperFeed(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::ADFPaperFeed", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::GetADF2Capabilities(uint32_t hSession, ADF2_CAPABILITIES* pADF2Capabilities,
                                      uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetADF2Capabilities", kLogCalls, kLocked}, hSession, pdwErrorCode, {pADF2Capabilities},
                   {Cleared(pADF2Capabilities)}, NotBuiltYet);
}

HRESULT CScanner::ADFEjectMedia(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::ADFEjectMedia", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::ADF2PaperFeed(uint32_t hSession, uint32_t* pdwLength, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::ADF2PaperFeed", kLogCalls, kLocked}, hSession, pdwErrorCode, {pdwLength}, {}, NotBuiltYet);
}

HRESULT CScanner::GetADF3Capabilities(uint32_t hSession, ADF3_CAPABILITIES* pADF3Capabilities,
                                      uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::GetADF3Capabilities", 0, kLocked}, hSession, pdwErrorCode, {pADF3Capabilities},
                   {Cleared(pADF3Capabilities)}, NotBuiltYet);
}

HRESULT CScanner::ADFStartJob(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::ADFStartJob", 0, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::ADFEndJob(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::ADFEndJob", 0, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

// ICompression

HRESULT CScanner::GetCompressionCapabilities(uint32_t hSession, COMPRESSION_CAPABILITIES* pCompressionCapabilities,
                                             uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetCompressionCapabilities", 0, kLocked}, hSession, pdwErrorCode,
                   {pCompressionCapabilities}, {Cleared(pCompressionCapabilities)}, NotBuiltYet);
}

HRESULT CScanner::SetCompressionLongevity(uint32_t hSession, uint32_t, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetCompressionLongevity", 0, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::SetCompressionOption(uint32_t hSession, uint32_t, uint32_t, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetCompressionOption", 0, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

// IXPA, IXPA2, IXPA3

HRESULT CScanner::GetXPACapabilities(uint32_t hSession, XPA_CAPABILITIES* pXPACapabilities, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetXPACapabilities", 0, kLocked}, hSession, pdwErrorCode, {pXPACapabilities},
                   {Cleared(pXPACapabilities)}, NotBuiltYet);
}

HRESULT CScanner::XPAIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::XPAIsReady", kLogPolling, kLocked}, hSession, pdwErrorCode, {pbIsReady}, {}, NotBuiltYet);
}

HRESULT CScanner::XPALampOn(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::XPALampOn", 0, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::XPALampOff(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::XPALampOff", 0, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::GetXPALampStatus(uint32_t hSession, uint8_t* pbLampOn, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::GetXPALampStatus", 0, kLocked}, hSession, pdwErrorCode, {pbLampOn}, {}, NotBuiltYet);
}

HRESULT CScanner::GetXPA3Capabilities(uint32_t hSession, XPA3_CAPABILITIES* pXPA3Caps, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetXPA3Capabilities", 0, kLocked}, hSession, pdwErrorCode, {pXPA3Caps},
                   {Cleared(pXPA3Caps)}, NotBuiltYet);
}

HRESULT CScanner::GetTemplateCapabilities(uint32_t hSession, uint16_t, TEMPLATE_CAPABILITIES* pTemplateCaps,
                                          uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetTemplateCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pTemplateCaps},
                   {Cleared(pTemplateCaps)}, NotBuiltYet);
}

HRESULT CScanner::GetMediaCapabilities(uint32_t hSession, uint16_t, MEDIA_CAPABILITIES* pMediaCaps,
                                       uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetMediaCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pMediaCaps},
                   {Cleared(pMediaCaps)}, NotBuiltYet);
}

HRESULT CScanner::TemplateDetect(uint32_t hSession, uint16_t* pwTemplate, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::TemplateDetect", 0, kLocked}, hSession, pdwErrorCode, {pwTemplate}, {}, NotBuiltYet);
}

// IResolution

HRESULT CScanner::GetResCapabilities(uint32_t hSession, uint16_t wScanMethod, RES_CAPABILITIES* pResCaps,
                                     uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetResCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pResCaps},
                   {Cleared(pResCaps)}, NotBuiltYet,
                   [&] { LogPrintf(log_.get(), kLogCalls, "GetResCapabilities: wScanMethod %d", static_cast<int>(wScanMethod)); });
}
