// Logging of the scanner component: level-filtered entries to the log file,
// the debugger output and an optional COM sink, configured in the registry.
// The call sites are in place; the writers behind them are still silent.
#pragma once
#include "platform/com.h"

#include <cstdint>

class CLogSettings;

// Counted reference to the process-wide settings; the first call with a
// non-null class id creates them.
CLogSettings* GetLogSettings(const CLSID& clsid);
void ReleaseLogSettings();

class CLog {
 public:
  CLog();
  virtual ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  void Log(uint32_t level, const char* text);
};

// One line at `level`: the indentation of the open call traces, then the text.
void LogPrintf(CLog* log, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Levels: the top nibble is the class, the rest the categories.
constexpr uint32_t kLogError = 0x80000000u;
constexpr uint32_t kLogWarning = 0x20000000u;
