// Logging of the scanner component: level-filtered entries written whole to
// the log file (shared by every process), the debugger output and the
// optional COM sink, as the registry settings say (log_settings.h).
//
// A log attaches to the current settings at construction or at its first
// entry after they exist, and moves to new settings at its next entry once
// they replace the old. Entries are stack values: begin one, write its text,
// commit it (an entry still open when it goes out of scope commits itself).
#pragma once
#include "base/function_ref.h"
#include "log/log_settings.h"

#include "scanlink/records.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

class CLog;
struct LogAttachment;

class LogEntry {
 public:
  LogEntry() = default;  // a filtered entry: every write is a no-op
  LogEntry(LogEntry&& other) noexcept = default;
  LogEntry& operator=(LogEntry&& other) noexcept = default;
  ~LogEntry();

  explicit operator bool() const { return attachment_ != nullptr; }
  std::string& text() { return text_; }

 private:
  friend class CLog;
  CLog* log_ = nullptr;
  std::shared_ptr<const LogAttachment> attachment_;
  std::string text_;
};

class CLog {
 public:
  CLog();
  virtual ~CLog();
  CLog(const CLog&) = delete;
  CLog& operator=(const CLog&) = delete;

  // An entry at `level`, or a null one when no settings exist or the level is
  // filtered out (then nothing has been formatted or allocated).
  LogEntry BeginEntry(uint32_t level);
  LogEntry BeginEntry() { return BeginEntry(kLogDefaultEntry); }
  // Writes the entry to every destination of this log, once.
  void Commit(LogEntry& entry);

  // One line: the indentation of the open call traces, then the text.
  void Log(uint32_t level, const char* text);

  // The tick count (ms) when the log was built.
  uint32_t StartTick() const { return start_tick_; }

  // Record dumps (record_dumps.cc): a title line, then a line per field, at
  // `level` | kLogDump. False when filtered out.
  bool DumpScannerCapabilities(const SCANNER_CAPABILITIES& record, uint32_t level);
  bool DumpBufferInfo(const BUFFER_INFO& record, uint32_t level);
  bool DumpScannerParameters(const SCANNER_PARAMETERS& record, uint32_t level);
  bool DumpADFCapabilities(const ADF_CAPABILITIES& record, uint32_t level);
  bool DumpADF2Capabilities(const ADF2_CAPABILITIES& record, uint32_t level);
  bool DumpADF3Capabilities(const ADF3_CAPABILITIES& record, uint32_t level);
  bool DumpXPACapabilities(const XPA_CAPABILITIES& record, uint32_t level);
  bool DumpXPA3Capabilities(const XPA3_CAPABILITIES& record, uint32_t level);
  bool DumpTemplateCapabilities(const TEMPLATE_CAPABILITIES& record, uint32_t level);
  bool DumpMediaCapabilities(const MEDIA_CAPABILITIES& record, uint32_t level);
  bool DumpResCapabilities(const RES_CAPABILITIES& record, uint32_t level);

 private:
  std::shared_ptr<const LogAttachment> Attachment();
  // One dump entry at `level` | kLogDump; `write` fills its text.
  bool WriteDump(uint32_t level, FunctionRef<void(std::string&)> write);

  const uint32_t start_tick_;
  std::mutex attach_lock_;
  std::shared_ptr<const LogAttachment> attachment_;
  uint32_t seen_generation_ = 0;
  bool seen_ = false;
  std::atomic<int32_t> commit_counter_{0};  // file commits since the last size check
};

// One line at `level`, formatted as printf does (at most 16383 characters),
// after the indentation. Nothing is formatted for a filtered level.
void LogPrintf(CLog* log, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The number of call traces open in the process, and the indentation of five
// spaces per open trace that log lines carry.
int32_t TraceDepth();
int32_t EnterTraceDepth();  // returns the depth before entering
int32_t LeaveTraceDepth();  // returns the depth after leaving
std::string Indentation(int32_t depth);
// Lower-case hexadecimal without a prefix, as the log lines print numbers.
std::string HexText(uint32_t value);

// Makes the entry banner use the shared section `name` instead of
// "FennoLog", so a test sees only its own processes' entries. Call before
// anything logs.
void UseLogSectionForTesting(std::string_view name);
