// errno as the stand-ins pass it on: kept across a cleanup close, and turned
// into the Win32 error a caller of the Windows functions expects.
#pragma once
#include "platform/win_types.h"

#include <cerrno>
#include <unistd.h>

namespace platform::detail {

// Closes `fd` and returns -1, with errno as it was before the close.
inline int CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

// ERROR_GEN_FAILURE for an errno without a closer match.
DWORD Win32ErrorFromErrno(int error);

}  // namespace platform::detail
