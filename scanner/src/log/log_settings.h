// The logging settings of the process, read from the registry key of the
// class they are made for: whether to log, which levels, where to, and how
// the log file rolls over. Levels are 32-bit masks: the top nibble is the
// class (error, warning, default), the rest the categories.
//
// The scanner objects count references to the current settings; every log
// attached to them shares their ownership, so a session's logs keep working
// after the last scanner object has gone. The next first object reads the
// registry again and makes new settings, to which logs move at their next
// entry.
#pragma once
#include "log/log_levels.h"
#include "log/log_sink.h"

#include "platform/com.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t kLogToFile = 0x1;
constexpr uint32_t kLogToDebugger = 0x2;
constexpr uint32_t kLogToSink = 0x4;

constexpr uint32_t kMaxLogSizeKB = 10240;
constexpr uint32_t kMaxLogRollCount = 5;

// The registry values, with their defaults.
struct LogValues {
  uint32_t LogEnabled = 0;
  uint32_t LogLevel = kLogDefaultSetting;
  uint32_t LogDestination = 0;
  std::string LogFile;
  uint32_t LogSizeKB = 0;  // 0: never roll over
  uint32_t LogRollCount = 1;
};

// "Software\Brackwell\Vantyr\Fenno\" + the class id text, under HKLM.
std::string LogSettingsKey(const std::string& class_id_text);
// The values under that key; missing ones keep their defaults, and the size
// and roll count are clamped to their ranges.
LogValues ReadLogValues(const std::string& class_id_text);

class CLogSettings {
 public:
  // Reads the registry for `clsid` and makes the sink the values ask for.
  explicit CLogSettings(const CLSID& clsid);
  // Takes the values as given, without a sink.
  explicit CLogSettings(const LogValues& values);
  virtual ~CLogSettings();
  CLogSettings(const CLogSettings&) = delete;
  CLogSettings& operator=(const CLogSettings&) = delete;

  const LogValues& Values() const { return values_; }
  bool IsActive() const { return values_.LogEnabled != 0 && values_.LogDestination != 0; }
  bool ShouldLog(uint32_t level) const;
  // The configured log file; false when none is set.
  bool GetLogFile(std::string& path) const;
  // The sink as the calling thread may use it (a counted reference), or null.
  IFennoLogSink* GetSink() const;

 private:
  void SetUpSink();

  IGlobalInterfaceTable* interface_table_ = nullptr;
  std::string class_id_text_;
  LogValues values_;
  DWORD sink_thread_ = 0;
  DWORD sink_cookie_ = 0;
  IFennoLogSink* sink_ = nullptr;
};

// The current settings. With none yet, a null class id answers null and any
// other creates them for that class; every call with a class id counts a
// reference. Creation happens once however many threads ask at once.
std::shared_ptr<CLogSettings> GetLogSettings(const CLSID& clsid);
// Drops a counted reference; the last one lets the current settings go (logs
// still attached keep them until they move on).
void ReleaseLogSettings();
// Changes whenever new settings become current.
uint32_t LogSettingsGeneration();
