/*
 * Reads the logging values for a class id from the registry, clamps them and keeps one settings
 * object current for the whole process. A call to GetLogSettings with a class id creates that
 * object if there is none and counts a reference; ReleaseLogSettings drops one, and the last lets
 * the object go. Its constructor also makes the COM sink when the destinations ask for it, and
 * GetSink later hands that out per thread. Creation raises a generation number, which logs compare
 * with the one they last saw before taking the lock to fetch settings again.
 */
#include "log/log_settings.h"

#include "platform/folders.h"
#include "platform/registry.h"

#include <atomic>
#include <mutex>
#include <new>

namespace {

constexpr char kSettingsKeyPrefix[] = "Software\\Brackwell\\Vantyr\\Fenno\\";
// Counts bytes with the terminator, so the longest path kept whole has 259 characters.
constexpr DWORD kMaxLogFileBytes = 260;

struct DwordValue {
  const char* name;
  uint32_t LogValues::*field;
};

// Pairs a registry name with the member it fills; a further DWORD setting needs a row here and a
// member with its default.
constexpr DwordValue kDwordValues[] = {
    {"LogEnabled", &LogValues::LogEnabled},     {"LogLevel", &LogValues::LogLevel},
    {"LogDestination", &LogValues::LogDestination}, {"LogSizeKB", &LogValues::LogSizeKB},
    {"LogRollCount", &LogValues::LogRollCount},
};

// Leaves `*value` alone unless the registry holds a four-byte REG_DWORD, so the caller's default
// survives a missing or mistyped value.
void ReadDword(HKEY key, const char* name, uint32_t* value) {
  DWORD type = REG_NONE;
  DWORD data = 0;
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == sizeof data)
    *value = data;
}

void ReadString(HKEY key, const char* name, std::string* value) {
  DWORD type = REG_NONE;
  char data[kMaxLogFileBytes] = {};
  DWORD size = sizeof data;
  // A longer value is not a path we can keep: the default stays.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // Registry strings may be stored without a terminator; this bounds the assignment below.
    data[sizeof data - 1] = '\0';
    *value = data;
  }
}

// The current settings and the references the scanner objects hold on them.
struct CurrentSettings {
  std::mutex lock;
  std::shared_ptr<CLogSettings> settings;
  int32_t references = 0;
  std::atomic<uint32_t> generation{0};
};

CurrentSettings& Current() {
  static CurrentSettings current;
  return current;
}

bool IsNullGuid(const GUID& guid) { return guid == GUID{}; }

}  // namespace

std::string LogSettingsKey(const std::string& class_id_text) { return kSettingsKeyPrefix + class_id_text; }

// When the key cannot be opened the defaults come back, and their LogEnabled of 0 keeps logging
// off.
LogValues ReadLogValues(const std::string& class_id_text) {
  LogValues values;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, LogSettingsKey(class_id_text).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return values;
  for (const DwordValue& value : kDwordValues) ReadDword(key, value.name, &(values.*value.field));
  ReadString(key, "LogFile", &values.LogFile);
  RegCloseKey(key);

  // A size of 20000 becomes 10240, while 0 stays 0 and means no roll-over. A roll count of 0
  // becomes 1, and 9 becomes 5.
  if (values.LogSizeKB > kMaxLogSizeKB) values.LogSizeKB = kMaxLogSizeKB;
  if (values.LogRollCount == 0) values.LogRollCount = 1;
  if (values.LogRollCount > kMaxLogRollCount) values.LogRollCount = kMaxLogRollCount;
  return values;
}

CLogSettings::CLogSettings(const CLSID& clsid) : class_id_text_(platform::GuidToString(clsid)) {
  values_ = ReadLogValues(class_id_text_);
  SetUpSink();
}

CLogSettings::CLogSettings(const LogValues& values) : values_(values) {}

CLogSettings::~CLogSettings() {
  if (interface_table_ != nullptr) {
    // The registration goes before the table that holds it; a cookie of 0 means nothing was
    // registered.
    if (sink_cookie_ != 0) interface_table_->RevokeInterfaceFromGlobal(sink_cookie_);
    interface_table_->Release();
  }
  if (sink_ != nullptr) sink_->Release();
}

void CLogSettings::SetUpSink() {
  if ((values_.LogDestination & kLogToSink) == 0) return;
  // GetSink compares against this thread to decide whether the pointer must come through the
  // global interface table.
  sink_thread_ = GetCurrentThreadId();
  // A sink that cannot be made is left out; the other destinations go on.
  if (FAILED(CoCreateInstance(CLSID_FennoLogSink, nullptr, CLSCTX_ALL, IID_IFennoLogSink,
                              reinterpret_cast<void**>(&sink_)))) {
    sink_ = nullptr;
    return;
  }
  if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&interface_table_)))) {
    interface_table_ = nullptr;
    return;
  }
  if (FAILED(interface_table_->RegisterInterfaceInGlobal(sink_, IID_IFennoLogSink, &sink_cookie_)))
    sink_cookie_ = 0;
}

bool CLogSettings::ShouldLog(uint32_t level) const {
  if (!IsActive()) return false;
  if ((level & kLogClassMask) == 0) level |= kLogDefaultClass;
  if ((level & kLogCategoryMask) == 0) level |= kLogDetail;
  // Level 0x40 has become 0x10000040 here. Against a LogLevel of 0x80000040 it matches only 0x40
  // and is refused; level 0x80000008 shares the error bit and passes.
  const uint32_t matched = level & values_.LogLevel;
  // Errors pass whenever errors are logged; anything else needs every bit.
  return values_.LogLevel != 0 && ((matched & kLogError) != 0 || (matched & 0x7FFFFFFFu) == level);
}

bool CLogSettings::GetLogFile(std::string& path) const {
  if (values_.LogFile.empty()) return false;
  path = values_.LogFile;
  return true;
}

// The caller owns the returned reference and must release it, as LogAttachment does in its
// destructor.
IFennoLogSink* CLogSettings::GetSink() const {
  if (sink_ == nullptr) return nullptr;
  if (GetCurrentThreadId() != sink_thread_ && sink_cookie_ != 0 && interface_table_ != nullptr) {
    IFennoLogSink* sink = nullptr;
    if (SUCCEEDED(interface_table_->GetInterfaceFromGlobal(sink_cookie_, IID_IFennoLogSink,
                                                            reinterpret_cast<void**>(&sink))))
      return sink;
    return nullptr;
  }
  sink_->AddRef();
  return sink_;
}

std::shared_ptr<CLogSettings> GetLogSettings(const CLSID& clsid) {
  CurrentSettings& current = Current();
  std::lock_guard<std::mutex> hold(current.lock);
  if (!current.settings) {
    // A null id only looks: it neither creates settings nor counts a reference.
    if (IsNullGuid(clsid)) return nullptr;
    try {
      current.settings = std::make_shared<CLogSettings>(clsid);
    } catch (const std::bad_alloc&) {
      return nullptr;  // logging stays off; nothing was counted
    }
    // Raised after the settings are stored, so a log that sees the new number finds them.
    current.generation.fetch_add(1, std::memory_order_release);
  }
  if (!IsNullGuid(clsid)) ++current.references;
  return current.settings;
}

void ReleaseLogSettings() {
  std::shared_ptr<CLogSettings> dropped;
  {
    CurrentSettings& current = Current();
    std::lock_guard<std::mutex> hold(current.lock);
    // Surplus releases are ignored. The generation stays as it is, so attached logs keep their
    // settings.
    if (current.references > 0 && --current.references == 0) dropped.swap(current.settings);
  }
  // Released outside the lock: the last reference releases the sink.
}

uint32_t LogSettingsGeneration() { return Current().generation.load(std::memory_order_acquire); }
