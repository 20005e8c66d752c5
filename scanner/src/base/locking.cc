/*
 * Guards work across processes with a named semaphore of count 1, and notes in the object which
 * process took it so that Unlock can refuse any other.
 */
#include "base/locking.h"

#include "platform/folders.h"
#include "platform/semaphore.h"

#include <string>

CLockableResource::CLockableResource(const char* name) {
  if (name == nullptr || *name == '\0') return;
  std::string cleaned;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p != '\\' && *p != ':') cleaned += *p;
  semaphore_ = CreateSemaphoreA(nullptr, 1, 1, cleaned.c_str());
}

CLockableResource::~CLockableResource() {
  if (semaphore_ != nullptr) CloseHandle(semaphore_);
}

bool CLockableResource::Lock(DWORD timeout_ms) {
  if (semaphore_ == nullptr || WaitForSingleObject(semaphore_, timeout_ms) != WAIT_OBJECT_0) return false;
  owner_process_ = GetCurrentProcessId();
  return true;
}

bool CLockableResource::Unlock() {
  if (owner_process_ == 0 || owner_process_ != GetCurrentProcessId()) return false;
  // Cleared before the release: afterwards another thread may already have locked and recorded
  // itself, and a late clear would wipe that.
  owner_process_ = 0;
  return ReleaseSemaphore(semaphore_, 1, nullptr) != FALSE;
}
