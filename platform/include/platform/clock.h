// Tick count and local time, both injectable so tests get fixed values.
#pragma once
#include "platform/win_types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Milliseconds since an arbitrary start (CLOCK_MONOTONIC), wrapping at 2^32.
DWORD GetTickCount();
void GetLocalTime(SYSTEMTIME* time);

namespace platform {
using TickSource = DWORD (*)();
using LocalTimeSource = void (*)(SYSTEMTIME*);
// Null restores the real clock. Return the previous source.
TickSource SetTickSource(TickSource source);
LocalTimeSource SetLocalTimeSource(LocalTimeSource source);
}  // namespace platform
