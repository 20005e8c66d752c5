// Counting semaphores with a maximum: a binary semaphore counts to 1, any
// other to 0x7FFFFFFF. A release past the maximum is refused and changes
// nothing, as a Win32 semaphore refuses it.
#pragma once
#include "os/status.h"

struct qzOSSemaphore;

constexpr int32_t QZ_SEMAPHORE_MAX = 0x7FFFFFFF;

// QZ_OK with *semaphore set, or QZ_SYSCALL_FAILED (null out pointer, a count
// outside 0..maximum, no memory).
qzStatus qzOSSemaphoreCreate(qzOSSemaphore** semaphore, int32_t initial, bool binary);
// Frees it; no thread may still wait on it.
qzStatus qzOSSemaphoreClose(qzOSSemaphore* semaphore);
// Count + 1; QZ_SYSCALL_FAILED at the maximum.
qzStatus qzOSSemaphoreRelease(qzOSSemaphore* semaphore);
// Waits without time-out until the count is above 0, then takes one.
qzStatus qzOSSemaphoreWait(qzOSSemaphore* semaphore);
