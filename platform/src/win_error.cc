/*
 * Keeps one last-error value per thread and maps errno values to Win32 codes. The mapping only
 * returns its result; recording it takes a separate SetLastError call.
 */
#include "platform/win_error.h"

#include "errno_util.h"

namespace {
thread_local DWORD last_error = 0;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD error) { last_error = error; }

namespace platform::detail {

DWORD Win32ErrorFromErrno(int error) {
  struct Row {
    int error;
    LONG win32;
  };
  static constexpr Row kRows[] = {
      {ENOENT, ERROR_PATH_NOT_FOUND}, {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},   {ELOOP, ERROR_ACCESS_DENIED},    {EROFS, ERROR_ACCESS_DENIED},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY}, {EINVAL, ERROR_INVALID_PARAMETER}, {EBADF, ERROR_INVALID_HANDLE},
  };
  for (const Row& row : kRows)
    if (row.error == error) return DWORD(row.win32);
  // Any errno without a row ends here, and so does 0.
  return DWORD(ERROR_GEN_FAILURE);
}

}  // namespace platform::detail
