// LockScanner and UnlockScanner: the scanner lock, and the device client that
// the first lock level connects and the last unlock takes away.
#include "com/method_pattern.h"
#include "com/scanner.h"

#include "scanlink/results.h"

#include <cinttypes>
#include <memory>
#include <new>

// IScanner

HRESULT CScanner::LockScanner(uint32_t hSession, uint16_t wLockType, uint32_t dwTimeout, uint32_t* pdwErrorCode) {
  // Takes one level of the session's lock and, on the first level only, connects the device
  // client. Two locks followed by two unlocks therefore connect once and disconnect once.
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
                     // A count of 1 means that this call took the first level; deeper levels use
                     // the client already installed in the session.
                     if (count == 1) {
                       try {
                         // A failure that is returned has already given the lock back inside
                         // ConnectDeviceClient, while an exception has not. Only the handler below
                         // unlocks, since doing so for both would release two levels for one lock.
                         result = ConnectDeviceClient(*session, error_code);
                       } catch (...) {
                         // Out of memory on the way: no lock is kept without its client.
                         lock.Unlock();
                         throw;
                       }
                     }
                     LogPrintf(log, kLogLocking, "LockScanner: LockCount %d ", lock.GetLockCount());
                     return result;
                   });
}

// Expects the caller to hold the first lock level. On success that level stays held and the
// session owns the client.
HRESULT CScanner::ConnectDeviceClient(CScannerSession& session, uint32_t* error_code) {
  CLog* log = log_.get();
  CScannerLock& lock = session.lock;
  // A local copy of the identity, which keeps the name passed by c_str() valid while the client is
  // constructed.
  const SessionState::DeviceIdentity device = session.state.Identity();
  std::unique_ptr<CindralScan> client(
      new (std::nothrow) CindralScan(device.IODevName.c_str(), static_cast<int32_t>(device.dwDevIOType)));
  if (!client) {
    LogPrintf(log, kLogError, "LockScanner: pSessionState->pCindralScan == NULL; unlock");
    *error_code = TERR_INVALID_TOOLKIT;
    lock.Unlock();
    return E_FAIL;
  }
  LogPrintf(log, kLogGeneral, "LockScanner: Calling pCindralScan->Connect() LockCount %d ", lock.GetLockCount());
  CINDRAL_STATUS status = CINDRAL_SUCCESS;
  try {
    status = client->Connect();
  } catch (...) {
    // What the attempt opened is closed, as a failed Connect closes it.
    client->Disconnect();
    throw;
  }
  if (status == CINDRAL_SUCCESS) {
    // Installed only once connected, so this path never puts an unconnected client in the session.
    session.client.Install(std::move(client));
    return S_OK;
  }
  LogPrintf(log, kLogError, "LockScanner: Connect(): cindral_status != CINDRAL_SUCCESS");
  // The failed client is destroyed while the lock is still held, before another thread can take
  // the first level and connect its own.
  client.reset();
  const HRESULT result = DeviceResult("LockScanner", status, error_code);
  // The outcome of the unlock chooses only the log line; the caller gets the result of the failed
  // connect.
  if (lock.Unlock()) {
    LogPrintf(log, kLogGeneral, "LockScanner - device lock problem decrement SW scanlock: %d", lock.GetLockCount());
  } else {
    LogPrintf(log, kLogGeneral, "LockScanner - device lock * SW lock problem");
  }
  return result;
}

// Gives back one lock level. The callback passed to Unlock does the disconnecting, so levels above
// the last leave the client connected.
HRESULT CScanner::UnlockScanner(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::UnlockScanner", kLogCalls | kLogLocking, SessionNeed::kValid}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     CScannerLock& lock = session->lock;
                     LogPrintf(log, kLogLocking, "UnLockScanner: LockCount %" PRId32 " ", lock.GetLockCount());
                     // The last level takes the device client with it, before
                     // the device is given back. Waits for calls of other
                     // threads still using the client.
                     const bool unlocked = lock.Unlock([&] {
                       // Take moves the client out of the session, and the local pointer destroys
                       // it before the callback returns. With no client installed there is nothing
                       // to disconnect.
                       if (std::unique_ptr<CindralScan> client = session->client.Take()) {
                         CINDRAL_STATUS status = client->Disconnect();
                         // A failed disconnect is only logged and does not stop the unlock.
                         if (status != CINDRAL_SUCCESS)
                           LogPrintf(log, kLogGeneral, "CloseScannerSession: UnlockScanner problem %x (probably unimportant)",
                                     status);
                       }
                     });
                     // Unlocking a scanner that is not locked is reported through the error code
                     // alone; the result of this body is S_OK either way.
                     if (!unlocked) *error_code = TERR_SCANNER_NOT_LOCKED;
                     return S_OK;
                   });
}
