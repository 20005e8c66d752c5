#include "session/scanner_lock.h"

#include "log/trace.h"

#include "platform/folders.h"
#include "platform/semaphore.h"
#include "platform/win_error.h"

#include <cinttypes>

namespace {

const char* LockTypeName(int32_t type) { return type == CScannerLock::THREAD ? "THREAD" : "PROCESS"; }
}  // namespace

const char kScannerLockSddl[] =
    "D:(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GA;;;IU)(A;OICI;GA;;;AU)(A;OICI;GA;;;RD)(A;OICI;GA;;;PU)(A;"
    "OICI;GA;;;BU)(A;OICI;GA;;;LS)";

std::string ScannerLockName(const std::string& device_name) {
  size_t slash = device_name.rfind('\\');
  return "Global\\" + (slash == std::string::npos ? device_name : device_name.substr(slash + 1));
}

CScannerLock::CScannerLock(const std::string& device_name) : name_(ScannerLockName(device_name)) {
  CHRESULT trace("CScannerLock::Constructor", 0, nullptr, kLogLocking);
  LogPrintf(&log_, kLogLocking | kLogGeneral, "Lock Semaphore name is %s", name_.c_str());
  // The lock files grant every local user access, which is what the
  // descriptor asks for; the stand-in takes no explicit descriptor.
  semaphore_ = CreateSemaphoreA(nullptr, 1, 1, name_.c_str());
  // An existing semaphore shows as 0x800700B7 here; that is logging only.
  trace.SetResult(HRESULT_FROM_WIN32(GetLastError()));
}

CScannerLock::~CScannerLock() {
  {
    CAutoCriticalSection hold(&state_lock_);
    Unlock();  // fails harmlessly when free or held by another thread
  }
  // Closing the handle gives the device back even when another thread of this
  // process still held it.
  if (semaphore_ != nullptr) CloseHandle(semaphore_);
}

bool CScannerLock::Lock(int32_t type, DWORD timeout_ms) {
  CHRESULT trace("CScannerLock::Lock", 0, nullptr, kLogLocking);
  {
    CAutoCriticalSection hold(&state_lock_);
    if (type != PROCESS && type != THREAD) return false;
    LogPrintf(&log_, kLogLocking, "Using Session locking:  Requested Lock type = %s, Current LockCount = %" PRId32, LockTypeName(type),
              count_);
    if (count_ > 0) {
      if (type_ != type) {
        LogPrintf(&log_, kLogError | kLogLocking, "Requested lock type does not match original lock, returning failure");
        return false;
      }
      if (type == PROCESS || owner_thread_ == GetCurrentThreadId()) {
        ++count_;
        LogPrintf(&log_, kLogLocking, "Lock obtained, new LockCount = %" PRId32, count_);
        return true;
      }
      LogPrintf(&log_, kLogError | kLogLocking, "Lock Failed, calling thread (%" PRIx32 ") != locking thread (%" PRIx32 ")",
                GetCurrentThreadId(), owner_thread_);
    }
  }
  // Wait outside the state lock, so the holder can still unlock and others
  // can still ask for the count.
  if (semaphore_ == nullptr || WaitForSingleObject(semaphore_, timeout_ms) != WAIT_OBJECT_0) {
    LogPrintf(&log_, kLogError | kLogLocking, "Error:  Lock wait failed");
    return false;
  }
  CAutoCriticalSection hold(&state_lock_);
  owner_process_ = GetCurrentProcessId();
  owner_thread_ = GetCurrentThreadId();
  ++count_;
  type_ = type;
  LogPrintf(&log_, kLogLocking, "Lock obtained, PID (%" PRIx32 "), TID (%" PRIx32 "), new lockcount = %" PRId32,
            owner_process_, owner_thread_, count_);
  return true;
}

bool CScannerLock::Unlock(FunctionRef<void()> before_release) {
  CHRESULT trace("CScannerLock::Unlock", 0, nullptr, kLogLocking);
  {
    CAutoCriticalSection hold(&state_lock_);
    if (count_ == 0) {
      LogPrintf(&log_, kLogWarning | kLogLocking, "Unlock called and LockCount is already 0");
      return false;
    }
    if (type_ == PROCESS && owner_process_ != GetCurrentProcessId()) {
      LogPrintf(&log_, kLogError | kLogLocking, "Error - current PID (%" PRIx32 ") doesn't match lock PID (%" PRIx32 ")",
                GetCurrentProcessId(), owner_process_);
      return false;
    }
    if (type_ == THREAD && owner_thread_ != GetCurrentThreadId()) {
      LogPrintf(&log_, kLogError | kLogLocking, "Error - current TID (%" PRIx32 ") doesn't match lock TID (%" PRIx32 ")",
                GetCurrentThreadId(), owner_thread_);
      return false;
    }
    if (--count_ > 0) {
      LogPrintf(&log_, kLogLocking, "Unlock succeeded, lockcount is %" PRId32, count_);
      return true;
    }
    // Free for this process from here on: a Lock now waits for the semaphore.
    type_ = kNone;
    owner_process_ = 0;
    owner_thread_ = 0;
  }
  // The semaphore goes whatever the caller's work does.
  auto release = [&] {
    LogPrintf(&log_, kLogLocking, "Unlock - Releasing Lock Semaphores");
    const bool released = ReleaseSemaphore(semaphore_, 1, nullptr) != FALSE;
    if (!released) trace.SetResult(HRESULT_FROM_WIN32(GetLastError()));
    return released;
  };
  try {
    if (before_release) before_release();
  } catch (...) {
    release();
    throw;
  }
  return release();
}

bool CScannerLock::IsLocked() {
  CAutoCriticalSection hold(&state_lock_);
  return count_ != 0;
}

bool CScannerLock::IsLockedByCaller() {
  CAutoCriticalSection hold(&state_lock_);
  return count_ != 0 && (type_ != THREAD || owner_thread_ == GetCurrentThreadId());
}

int32_t CScannerLock::GetLockCount() {
  CAutoCriticalSection hold(&state_lock_);
  return count_;
}
