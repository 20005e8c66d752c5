// The log file: entries appended whole under the log-file guard (a semaphore
// named by the path, shared by every process of the user that logs there),
// with a size check on every 102nd commit that rolls the file over to
// path.1 .. path.N.
#pragma once
#include "base/function_ref.h"
#include "log/log_settings.h"

#include <atomic>
#include <cstdint>
#include <string>

// Appends `text` to `path`, holding the guard. `counter` counts this log's
// commits; `under_guard` runs first, holding it, so the entry's banner and its
// place in the file agree.
void CommitToLogFile(const std::string& path, const LogValues& values, std::atomic<int32_t>& counter,
                     std::string& text, FunctionRef<void(std::string&)> under_guard);

// The file's size, 0 when it cannot be opened.
uint64_t GetLogFileSize(const std::string& path);
// Moves path.(count-1) .. path.1 one up, dropping path.count, and the file
// itself to path.1.
void RollLogs(const std::string& path, uint32_t count);
