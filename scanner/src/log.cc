#include "log.h"

// Silent until the logging facility is built: every entry is filtered out.
CLogSettings* GetLogSettings(const CLSID&) { return nullptr; }
void ReleaseLogSettings() {}

CLog::CLog() = default;
CLog::~CLog() = default;
void CLog::Log(uint32_t, const char*) {}

void LogPrintf(CLog*, uint32_t, const char*, ...) {}
