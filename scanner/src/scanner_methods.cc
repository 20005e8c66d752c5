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

// Used by the methods that need the scanner lock already held. LockScanner and UnlockScanner ask
// for kValid instead, since they are the ones that take and give back that lock.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

}  // namespace

// IScanner

HRESULT CScanner::LockScanner(uint32_t hSession, uint16_t wLockType, uint32_t dwTimeout, uint32_t* pdwErrorCode) {
  // Locks nest, and only the outermost one reaches the device. The first call brings the count to
  // 1 and connects a client; a second brings it to 2 and shares that client; UnlockScanner
  // disconnects when it finds the count at 1 again.
  return RunMethod({"zembrix::LockScanner", kLogCalls | kLogLocking, SessionNeed::kValid}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     LogPrintf(log, kLogLocking, "LockScanner: Entry ");
                     CScannerLock& lock = session->lock;
                     // This is the software lock between users of the scanner. It comes first, so
                     // that no connection is tried by a caller that does not hold it.
                     if (!session->Lock(wLockType, dwTimeout)) {
                       *error_code = TERR_SCANNER_LOCK_FAILED;
                       LogPrintf(log, kLogError, "LockScanner failed to set fenno software lock (not device lock)");
                       return E_FAIL;
                     }
                     LogPrintf(log, kLogDetail, "LockScanner sucessfully set software lock");
                     int32_t count = lock.GetLockCount();
                     LogPrintf(log, kLogGeneral, "LockScanner sucessfully set software lock: %d", count);
                     HRESULT result = S_OK;
                     // A failed connection has already given the lock back by the time this
                     // returns, so the caller must not unlock again for it.
                     if (count == 1) result = ConnectDeviceClient(*session, error_code);
                     // Reads the count afresh instead of using the local, because a failed
                     // connection has lowered it: 1 before the call, 0 after.
                     LogPrintf(log, kLogLocking, "LockScanner: LockCount %d ", lock.GetLockCount());
                     return result;
                   });
}

// Expects the caller to have just taken the lock with a count of 1. On success the lock stays held
// and the session owns a connected client; each failure path releases the lock once, so that a
// failed LockScanner leaves nothing held.
HRESULT CScanner::ConnectDeviceClient(CScannerSession& session, uint32_t* error_code) {
  CLog* log = log_.get();
  CScannerLock& lock = session.lock;
  // Owned locally until Connect succeeds, so every early return destroys it. The nothrow form
  // turns lack of memory into the null tested below instead of an exception that would skip the
  // unlock.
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
    // Ownership passes to the session's slot, where the other methods pin the client with Use. It
    // is installed only once connected, so they do not meet one that is still connecting.
    session.state.pCindralScan.Install(std::move(client));
    return S_OK;
  }
  LogPrintf(log, kLogError, "LockScanner: Connect(): cindral_status != CINDRAL_SUCCESS");
  // The client goes before the lock does, so the next holder does not connect while this one still
  // exists.
  client.reset();
  // Done before the unlock, so the caller gets the reason for the failed connection whatever the
  // unlock answers.
  result = MapOrbToFennoError(status, error_code);
  LogPrintf(log, kLogError, "LockScanner: General Status: hr %x, dwErrorCode %" PRIu32, static_cast<uint32_t>(result),
            *error_code);
  // The outcome only picks the log line; the mapped result is returned either way.
  if (lock.Unlock()) {
    LogPrintf(log, kLogGeneral, "LockScanner - device lock problem decrement SW scanlock: %d", lock.GetLockCount());
  } else {
    LogPrintf(log, kLogGeneral, "LockScanner - device lock * SW lock problem");
  }
  return result;
}

// Gives back one level of the lock. With a count of 2 it only counts down to 1 and the client
// stays connected; with a count of 1 held by the caller it disconnects first and then frees the
// lock.
HRESULT CScanner::UnlockScanner(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::UnlockScanner", kLogCalls | kLogLocking, SessionNeed::kValid}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     CScannerLock& lock = session->lock;
                     // Read before the unlock, since the client has to be dealt with while the
                     // lock is still held.
                     const int32_t count = lock.GetLockCount();
                     LogPrintf(log, kLogLocking, "UnLockScanner: LockCount %" PRId32 " ", count);
                     // The count alone does not say who holds the lock. Under a THREAD lock the
                     // second test keeps another thread from closing the holder's connection;
                     // under a PROCESS lock any thread of the process passes it.
                     if (count == 1 && lock.IsLockedByCaller()) {
                       // Waits for calls of other threads still using the client.
                       if (std::unique_ptr<CindralScan> client = session->state.pCindralScan.Take()) {
                         // A failed disconnect is only logged: the client is destroyed at the end
                         // of this block and the lock is still released.
                         CINDRAL_STATUS status = client->Disconnect();
                         if (status != CINDRAL_SUCCESS)
                           LogPrintf(log, kLogGeneral, "CloseScannerSession: UnlockScanner problem %x (probably unimportant)",
                                     status);
                       }
                     }
                     // Unlocking what the caller does not hold is reported through the error code
                     // alone; the HRESULT stays S_OK.
                     if (!lock.Unlock()) *error_code = TERR_SCANNER_NOT_LOCKED;
                     return S_OK;
                   });
}

// IHWProperty

HRESULT CScanner::GetHWPropString(uint32_t hSession, LPWSTR, LPWSTR* ppszString, uint32_t* pdwErrorCode) {
  // ppszString appears twice because the lists do different jobs: the first names pointers to be
  // checked, the second outputs to be cleared.
  return RunMethod({"zembrix::GetHWPropString", kLogCalls, kLocked}, hSession, pdwErrorCode, {ppszString},
                   {Cleared(ppszString)}, NotBuiltYet);
}

HRESULT CScanner::GetHWPropValue(uint32_t hSession, LPWSTR, uint32_t* pdwValue, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetHWPropValue", kLogCalls, kLocked}, hSession, pdwErrorCode, {pdwValue}, {Cleared(pdwValue)},
                   NotBuiltYet);
}

// IControlPanel

HRESULT CScanner::GetControlPanelCapabilities(uint32_t hSession, CONTROL_PANEL_CAPABILITIES* pCapabilities,
                                              uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetControlPanelCapabilities", kLogCalls, kLocked}, hSession, pdwErrorCode, {pCapabilities},
                   {Cleared(pCapabilities)}, NotBuiltYet);
}

HRESULT CScanner::GetControlPanelValue(uint32_t hSession, uint32_t, uint32_t* pdwValue, uint32_t* pdwErrorCode) {
  // pdwValue is checked but is not in the list of outputs to clear, unlike in GetHWPropValue.
  return RunMethod({"zembrix::GetControlPanelValue", kLogCalls, kLocked}, hSession, pdwErrorCode, {pdwValue}, {},
                   NotBuiltYet);
}

HRESULT CScanner::SetControlPanelValue(uint32_t hSession, uint32_t, uint32_t, uint32_t* pdwErrorCode) {
  // Both lists are empty because the method has no output besides the error code.
  return RunMethod({"zembrix::SetControlPanelValue", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::SetCodePage(uint32_t hSession, uint32_t, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetCodePage", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::GetControlPanelString(uint32_t hSession, uint32_t, LPWSTR* ppszString, uint32_t* pdwBytes,
                                        uint32_t* pdwErrorCode) {
  // Both out-pointers are checked, and neither is listed for clearing.
  return RunMethod({"zembrix::GetControlPanelString", kLogCalls, kLocked}, hSession, pdwErrorCode, {ppszString, pdwBytes},
                   {}, NotBuiltYet);
}

HRESULT CScanner::SetControlPanelString(uint32_t hSession, uint32_t, LPWSTR, uint32_t, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetControlPanelString", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {}, NotBuiltYet);
}

HRESULT CScanner::SetControlPanelDestinationString(uint32_t hSession, uint32_t, LPWSTR, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetControlPanelDestinationString", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   NotBuiltYet);
}

// IReserve

HRESULT CScanner::JobReserveHW(uint32_t hSession, uint32_t, uint32_t* pdwErrorCode) {
  // Passes 0 where most methods here pass kLogCalls, and logs an entry line of its own from the
  // body, so that line appears only once the checks have passed.
  return RunMethod({"zembrix::JobReserveHW", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef&, uint32_t* error_code) {
                     LogPrintf(log_.get(), kLogGeneral, "JobReserveHW: entry");
                     return NotBuilt(error_code);
                   });
}

HRESULT CScanner::JobReleaseHW(uint32_t hSession, uint32_t* pdwErrorCode) {
  // Follows JobReserveHW: same lock need, own entry line, same answer.
  return RunMethod({"zembrix::JobReleaseHW", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef&, uint32_t* error_code) {
                     LogPrintf(log_.get(), kLogGeneral, "JobReleaseHW: entry");
                     return NotBuilt(error_code);
                   });
}

// ISPF

HRESULT CScanner::GetSPFCapabilities(uint32_t hSession, SPF_CAPABILITIES* pSPFcaps, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetSPFCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pSPFcaps},
                   {Cleared(pSPFcaps)}, NotBuiltYet);
}

HRESULT CScanner::GetSPFData(uint32_t hSession, uint32_t dwSize, uint8_t* pbySPFdata, uint32_t* pdwErrorCode) {
  // The extra callable at the end holds the logging, so the shared NotBuiltYet body can be used as
  // it is. The data buffer is checked but not cleared.
  return RunMethod({"zembrix::GetSPFData", 0, kLocked}, hSession, pdwErrorCode, {pbySPFdata}, {}, NotBuiltYet, [&] {
    // The size prints as a signed number, so 4294967295 shows as -1.
    LogPrintf(log_.get(), kLogCalls, "GetSPFData: SPF file Size %" PRId32, static_cast<int32_t>(dwSize));
    LogPrintf(log_.get(), kLogGeneral, "GetSPFData: SPF file Size %" PRId32, static_cast<int32_t>(dwSize));
  });
}
