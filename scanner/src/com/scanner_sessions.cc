// OpenScannerSession and CloseScannerSession: the two methods that make and
// end sessions, and so take no scanner lock.
#include "com/method_pattern.h"
#include "com/scanner.h"
#include "com/wide_string.h"

#include "scanlink/results.h"

#include <cinttypes>
#include <new>

namespace {

bool IsKnownIOType(uint32_t type) { return type == 1 || type == 4 || type == kDevIOTypeNetwork; }

// Lets later openers of the name go on however the first open ends.
class PublishOnExit {
 public:
  explicit PublishOnExit(CScannerSession* session) : session_(session) {}
  ~PublishOnExit() {
    if (session_ != nullptr) PublishSession(*session_);
  }
  PublishOnExit(const PublishOnExit&) = delete;
  PublishOnExit& operator=(const PublishOnExit&) = delete;

 private:
  CScannerSession* session_;
};

}  // namespace

HRESULT CScanner::OpenScannerSession(LPWSTR pszDevName, uint32_t dwDevIOType, uint32_t* phSession,
                                     uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::OpenScannerSession", kLogCalls, SessionNeed::kNone}, 0, pdwErrorCode, {phSession}, {},
      [&](SessionRef&, uint32_t* error_code) -> HRESULT {
        *phSession = 0;
        std::optional<std::string> wanted = NarrowHostString(pszDevName);
        if (!wanted) {
          *error_code = TERR_INVALID_PARAMETER;
          return E_FAIL;
        }
        bool named = !wanted->empty();
        const std::string& name = named ? *wanted : default_device_name_;

        OpenedSession opened = OpenSession(name);
        if (!opened.session) {
          *error_code = TERR_OUT_OF_MEMORY;
          return E_FAIL;
        }
        CScannerSession& session = *opened.session;
        bool first_open = opened.count == 1;
        PublishOnExit publish(first_open ? &session : nullptr);
        // A later open must not see the session before its first open is done.
        if (!first_open) session.WaitUntilReady();
        *phSession = session.handle;
        LogPrintf(log_.get(), kLogDetail, "Session ID is 0x%" PRIx32 " nSessionReferenceCount %" PRId32, session.handle,
                  opened.count);

        if (!IsKnownIOType(dwDevIOType)) {
          // The open still counts; the host closes the handle like any other.
          LogPrintf(log_.get(), kLogError, "Invalid IO type %d specified", static_cast<int>(dwDevIOType));
          *error_code = TERR_INVALID_PARAMETER;
          return E_FAIL;
        }
        if (!first_open) return S_OK;  // the first open's type and address stay

        std::string address, instance_key;
        if (GetDIScanDeviceSettings(named ? wanted->c_str() : nullptr, address, instance_key) == S_OK) {
          LogPrintf(log_.get(), kLogGeneral, "GetDIScannerDeviceSettings suceeded current  I/O DevName %s ", address.c_str());
          LogPrintf(log_.get(), kLogGeneral, "GetDIScannerDeviceSettings suceeded original (full) I/O DevName %s ",
                    named ? wanted->c_str() : "");
        } else {
          // The session still opens, as hosts expect; a connect to its empty address fails.
          LogPrintf(log_.get(), kLogError, "GetDIScannerDeviceSettings found no device %s", named ? wanted->c_str() : "");
        }
        try {
          session.state.SetIdentity({dwDevIOType, address, instance_key});
        } catch (const std::bad_alloc&) {
          *error_code = TERR_INVALID_TOOLKIT;
          return E_FAIL;
        }
        LogPrintf(log_.get(), kLogGeneral, "I/O DevName is %s, DeviceType is %d", address.c_str(),
                  static_cast<int>(dwDevIOType));
        return S_OK;
      });
}

HRESULT CScanner::CloseScannerSession(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::CloseScannerSession", kLogCalls, SessionNeed::kValid}, hSession, pdwErrorCode, {}, {},
      [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
        CScannerLock& lock = session->lock;
        int32_t lock_count = lock.GetLockCount();
        LogPrintf(log_.get(), kLogLocking, "CloseScannerSession: LockCount %d ", lock_count);

        int32_t count = 0;
        bool closed = CloseSession(*session, &count);
        LogPrintf(log_.get(), kLogGeneral, "CloseScannerSession: I/O nSessionReferenceCount is %d, bReturn is %d LockCount %d", count,
                  closed ? 1 : 0, lock_count);
        if (!closed) {
          // A concurrent close of the same handle took the last count first.
          *error_code = TERR_INVALID_SESSION;
          return E_FAIL;
        }
        if (count > 0) {
          LogPrintf(log_.get(), kLogGeneral, "CloseScannerSession: %d sessions still open; %d connections open ", count, lock_count);
          return S_OK;
        }

        if (lock_count >= 1) {
          LogPrintf(log_.get(), kLogGeneral, "CloseScannerSession: No Session, but WE STILL HAVE A %d CONNECTION OPEN... ",
                    lock_count);
          // The device client goes first: another process must not get the
          // device while this one is still connected to it.
          if (std::unique_ptr<CindralScan> client = session->client.Take()) {
            LogPrintf(log_.get(), kLogGeneral, "CloseScannerSession: Call Disconnect");
            CINDRAL_STATUS status = client->Disconnect();
            if (status != CINDRAL_SUCCESS)
              LogPrintf(log_.get(), kLogGeneral, "CloseScannerSession: DisconnectFromDevice problem %x (probably unimportant)",
                        status);
          }
          // Then the lock, every count of it this caller may give back.
          if (!lock.Unlock()) {
            LogPrintf(log_.get(), kLogGeneral, "CloseScannerSession - * SW lock not locked (not a problem)");
          } else {
            do {
              LogPrintf(log_.get(), kLogGeneral, "CloseScannerSession - decrement SW scanlock: %d", lock.GetLockCount());
            } while (lock.Unlock());
          }
        }

        session->state.ForgetAddress();
        // Destroyed here, or after the last call that still holds it.
        DeleteIfUnreferenced(session);
        return S_OK;
      });
}
