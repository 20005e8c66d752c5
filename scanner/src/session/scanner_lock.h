// The scanner lock: one client at a time per device, across every process of
// the machine (a named semaphore of count 1, "Global\" + the device name's last
// part) and across the threads of a process (a lock count, type and owner, so
// that the holder can lock again).
#pragma once
#include "base/function_ref.h"
#include "base/locking.h"
#include "log/log.h"

#include <cstdint>
#include <string>

class CScannerLock {
 public:
  static constexpr int32_t kNone = -1;
  static constexpr int32_t PROCESS = 0;  // any thread of the holding process
  static constexpr int32_t THREAD = 1;   // only the holding thread

  explicit CScannerLock(const std::string& device_name);
  virtual ~CScannerLock();
  CScannerLock(const CScannerLock&) = delete;
  CScannerLock& operator=(const CScannerLock&) = delete;

  // Takes the lock, waiting up to `timeout_ms` for another holder to let go.
  bool Lock(int32_t type, DWORD timeout_ms);
  // Gives back one level; the last one releases the semaphore. Which level
  // is the last is decided in the same step as the count goes down; for the
  // last, `before_release` runs outside the state lock and before the
  // semaphore goes, so that no other holder gets the device while this one
  // still has it.
  bool Unlock(FunctionRef<void()> before_release = {});
  bool IsLocked();
  // Locked, and for a THREAD lock the calling thread is the holder.
  bool IsLockedByCaller();
  int32_t GetLockCount();

  const std::string& SemaphoreName() const { return name_; }

 private:
  std::string name_;
  HANDLE semaphore_ = nullptr;
  DWORD owner_process_ = 0;
  DWORD owner_thread_ = 0;
  int32_t count_ = 0;
  int32_t type_ = kNone;
  CCriticalSection2 state_lock_;
  CLog log_;
};

// The semaphore name for a device: "Global\" and the part after its last '\'.
std::string ScannerLockName(const std::string& device_name);

// Access for every local user, as the scanner lock is machine-wide.
extern const char kScannerLockSddl[];
