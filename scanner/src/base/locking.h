// The small locking classes the component is built from.
#pragma once
#include "platform/win_types.h"

#include <mutex>

// A critical section. Recursive, as the scanner lock's destructor unlocks
// while it already holds its state lock.
class CCriticalSection2 {
 public:
  CCriticalSection2() = default;
  virtual ~CCriticalSection2() = default;
  CCriticalSection2(const CCriticalSection2&) = delete;
  CCriticalSection2& operator=(const CCriticalSection2&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a critical section for its lifetime.
class CAutoCriticalSection {
 public:
  explicit CAutoCriticalSection(CCriticalSection2* section) : section_(section) { section_->Enter(); }
  virtual ~CAutoCriticalSection() { section_->Leave(); }
  CAutoCriticalSection(const CAutoCriticalSection&) = delete;
  CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

 private:
  CCriticalSection2* section_;
};

// A cross-process guard on a named semaphore (the log file's): the name with
// every '\' and ':' removed, count 1, no "Global\" prefix. An empty or missing
// name creates no semaphore, and then Lock always fails.
class CLockableResource {
 public:
  explicit CLockableResource(const char* name);
  virtual ~CLockableResource();
  CLockableResource(const CLockableResource&) = delete;
  CLockableResource& operator=(const CLockableResource&) = delete;

  // Waits up to `timeout_ms` (INFINITE for ever); records this process as owner.
  bool Lock(DWORD timeout_ms);
  // False unless this process is the owner; else releases the semaphore.
  bool Unlock();

 private:
  HANDLE semaphore_ = nullptr;
  DWORD owner_process_ = 0;
};
