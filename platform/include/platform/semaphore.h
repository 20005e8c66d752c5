// Named semaphores of count 1 that exclude each other across the threads of
// a process and across processes: the scanner lock and the log-file guard.
//
// Each name is a lock file held with an open-file-description lock, plus one
// object per name in each process. Names that start with "Global\" live in
// the machine-wide lock folder (SCANLINK_LOCK_DIR, else /run/lock/scanlink,
// else /tmp/scanlink-locks) so every user's processes share them; other names
// live in the user's runtime folder ($XDG_RUNTIME_DIR/scanlink, else
// /tmp/scanlink-<uid>). A name becomes its file name by percent-escaping every
// byte outside A-Z a-z 0-9 . _ - ("Global\x" is "Global%5Cx").
//
// A count taken by a process is given back when it releases it, when it
// closes its last handle to the name, or when it exits or crashes. A forked
// child must not use the handles it inherited: they share the parent's lock.
#pragma once
#include "platform/win_types.h"

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Creates the semaphore or opens the existing one (then the last error is
// ERROR_ALREADY_EXISTS and the counts are ignored, else ERROR_SUCCESS). The
// attributes are ignored. Only a maximum of 1 is supported; a missing name,
// another maximum or an initial count outside 0..1 gives null with
// ERROR_INVALID_PARAMETER. Null with the last error on any other failure.
HANDLE CreateSemaphoreA(SECURITY_ATTRIBUTES* attributes, LONG initial_count, LONG maximum_count,
                        LPCSTR name);

// Takes the count: WAIT_OBJECT_0, WAIT_TIMEOUT after `milliseconds` (INFINITE
// waits for ever), or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Gives the count back; any handle of the process may do so. Releasing more
// than was taken fails with ERROR_TOO_MANY_POSTS. `previous_count` may be null.
BOOL ReleaseSemaphore(HANDLE handle, LONG release_count, LONG* previous_count);

BOOL CloseHandle(HANDLE handle);
