/*
 * Answers tick-count and local-time queries through two replaceable function pointers that start
 * at the system clocks. Both pointers are atomic, so one thread can swap a source while another
 * asks for the time.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <sys/time.h>

namespace {

DWORD real_tick_count() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Summed in 64 bits before the cut to 32: 5 s and 250000000 ns give 5250.
  const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
  return DWORD(ms);  // wraps, as the Windows tick count does
}

void real_local_time(SYSTEMTIME* out) {
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out->wYear = WORD(local.tm_year + 1900);
  out->wMonth = WORD(local.tm_mon + 1);
  out->wDayOfWeek = WORD(local.tm_wday);
  out->wDay = WORD(local.tm_mday);
  out->wHour = WORD(local.tm_hour);
  out->wMinute = WORD(local.tm_min);
  out->wSecond = WORD(local.tm_sec);
  out->wMilliseconds = WORD(now.tv_usec / 1000);
}

std::atomic<platform::TickSource> tick_source{real_tick_count};
std::atomic<platform::LocalTimeSource> local_time_source{real_local_time};

}  // namespace

DWORD GetTickCount() { return tick_source.load()(); }

void GetLocalTime(SYSTEMTIME* time) {
  if (time != nullptr) local_time_source.load()(time);
}

namespace platform {
TickSource SetTickSource(TickSource source) {
  // Null restores the real clock, so the stored pointer is never null and GetTickCount calls it
  // unchecked.
  return tick_source.exchange(source != nullptr ? source : real_tick_count);
}
LocalTimeSource SetLocalTimeSource(LocalTimeSource source) {
  return local_time_source.exchange(source != nullptr ? source : real_local_time);
}
}  // namespace platform
