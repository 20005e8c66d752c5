#include "log/log.h"

#include "log/log_file.h"

#include "platform/debug_output.h"
#include "platform/folders.h"
#include "platform/clock.h"
#include "platform/shared_section.h"

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>

// What a log took from the settings when it attached to them.
struct LogAttachment {
  LogAttachment() = default;
  LogAttachment(const LogAttachment&) = delete;
  LogAttachment& operator=(const LogAttachment&) = delete;
  ~LogAttachment() {
    if (sink != nullptr) sink->Release();
  }

  std::shared_ptr<CLogSettings> settings;
  uint32_t generation = 0;
  uint32_t destinations = 0;
  std::string path;
  IFennoLogSink* sink = nullptr;  // for the thread that attached; counted
};

namespace {

constexpr size_t kMaxFormattedLine = 16383;
constexpr char kBannerRule[] = "**********************************";
static_assert(sizeof kBannerRule == 35);
constexpr char kDefaultLogName[] = "fenno.log";

std::atomic<int32_t> trace_depth{0};

// A single-threaded sink sees one call at a time, whatever thread logs.
// Recursive, so a sink that logs through us from inside its call cannot
// deadlock its own thread.
std::recursive_mutex& SinkCallLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::atomic<platform::SharedSection*> section_for_testing{nullptr};

// The last writer of an entry header, common to every process of the user.
platform::SharedSection& LogSection() {
  if (platform::SharedSection* section = section_for_testing.load()) return *section;
  static platform::SharedSection section("FennoLog");
  return section;
}

// The host's executable, read once.
const char* HostModulePath() {
  static char path[4096];
  static std::once_flag read;
  std::call_once(read, [] {
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
      std::snprintf(path, sizeof path, "%s", "<name not available>");
    } else {
      path[length] = '\0';
    }
  });
  return path;
}

// Puts the banner in front of the entry when another process or thread wrote
// the last entry header.
void AddBanner(std::string& text) {
  const platform::SectionWords mine{GetCurrentProcessId(), GetCurrentThreadId()};
  const platform::SectionWords last = LogSection().Exchange(mine);
  if (last == mine) return;
  std::string banner = "\n";
  banner.append(kBannerRule).append("\n**** PID=0x").append(HexText(mine.first));
  banner.append("(").append(HostModulePath()).append(")");
  const bool only_process_changed = last.first != mine.first && last.second == mine.second;
  banner.append(only_process_changed ? " ****\n**** " : ", ");
  banner.append("TID=0x").append(HexText(mine.second)).append(" ****\n");
  banner.append(kBannerRule).append("\n\n");
  text.insert(0, banner);
}

std::shared_ptr<const LogAttachment> Attach(std::shared_ptr<CLogSettings> settings, uint32_t generation) {
  auto attachment = std::make_shared<LogAttachment>();
  attachment->generation = generation;
  attachment->destinations = settings->Values().LogDestination;
  // The default file is in the user's own temporary folder, made only when a
  // file is wanted.
  if (!settings->GetLogFile(attachment->path) && (attachment->destinations & kLogToFile) != 0) {
    if (std::optional<std::string> folder = platform::TempFolder()) attachment->path = *folder + kDefaultLogName;
  }
  if (settings->IsActive() && (attachment->destinations & kLogToSink) != 0) attachment->sink = settings->GetSink();
  attachment->settings = std::move(settings);
  return attachment;
}

// Formats into `out` after what it holds, at most kMaxFormattedLine characters.
void AppendFormatted(std::string& out, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return;
  const size_t length = std::min(static_cast<size_t>(needed), kMaxFormattedLine);
  const size_t start = out.size();
  out.resize(start + length + 1);
  std::vsnprintf(out.data() + start, length + 1, format, args);
  out.resize(start + length);
}

}  // namespace

LogEntry::~LogEntry() {
  if (attachment_ != nullptr && log_ != nullptr) log_->Commit(*this);
}

CLog::CLog() : start_tick_(GetTickCount()) { Attachment(); }

CLog::~CLog() = default;

std::shared_ptr<const LogAttachment> CLog::Attachment() {
  const uint32_t generation = LogSettingsGeneration();
  std::lock_guard<std::mutex> hold(attach_lock_);
  // New settings are looked for only when some have been made since.
  if (seen_ && seen_generation_ == generation) return attachment_;
  try {
    std::shared_ptr<CLogSettings> settings = GetLogSettings(GUID{});
    if (settings && (!attachment_ || attachment_->settings != settings))
      attachment_ = Attach(std::move(settings), generation);
    seen_ = true;
    seen_generation_ = generation;
  } catch (const std::bad_alloc&) {
    // Stays as it was; the next entry tries again.
  }
  return attachment_;
}

LogEntry CLog::BeginEntry(uint32_t level) {
  LogEntry entry;
  std::shared_ptr<const LogAttachment> attachment = Attachment();
  if (attachment == nullptr || !attachment->settings->ShouldLog(level)) return entry;
  entry.log_ = this;
  entry.attachment_ = std::move(attachment);
  return entry;
}

void CLog::Commit(LogEntry& entry) {
  if (!entry) return;
  std::shared_ptr<const LogAttachment> attachment = std::move(entry.attachment_);
  std::string text = std::move(entry.text_);
  entry.log_ = nullptr;
  try {
    const uint32_t destinations = attachment->destinations;
    if ((destinations & kLogToFile) != 0 && !attachment->path.empty()) {
      CommitToLogFile(attachment->path, attachment->settings->Values(), commit_counter_, text,
                      [](std::string& guarded_text) { AddBanner(guarded_text); });
    } else {
      AddBanner(text);
    }
    if ((destinations & kLogToDebugger) != 0) OutputDebugStringA(text.c_str());
    if ((destinations & kLogToSink) != 0 && attachment->sink != nullptr) {
      std::lock_guard<std::recursive_mutex> hold(SinkCallLock());
      attachment->sink->LogEntry(GetCurrentProcessId(), text.data(), static_cast<DWORD>(text.size() + 1));
    }
  } catch (const std::bad_alloc&) {
    // The entry is lost; the caller goes on.
  }
}

void CLog::Log(uint32_t level, const char* text) {
  LogEntry entry = BeginEntry(level);
  if (!entry) return;
  try {
    entry.text() = Indentation(TraceDepth());
    entry.text().append(text != nullptr ? text : "").append("\n");
  } catch (const std::bad_alloc&) {
    entry = LogEntry();  // dropped, not committed half-written
    return;
  }
  Commit(entry);
}

void LogPrintf(CLog* log, uint32_t level, const char* format, ...) {
  if (log == nullptr) return;
  LogEntry entry = log->BeginEntry(level);
  if (!entry) return;
  va_list args;
  va_start(args, format);
  try {
    entry.text() = Indentation(TraceDepth());
    AppendFormatted(entry.text(), format, args);
    entry.text().append("\n");
  } catch (const std::bad_alloc&) {
    entry = LogEntry();
    va_end(args);
    return;
  }
  va_end(args);
  log->Commit(entry);
}

int32_t TraceDepth() { return trace_depth.load(); }
int32_t EnterTraceDepth() { return trace_depth.fetch_add(1); }
int32_t LeaveTraceDepth() { return trace_depth.fetch_sub(1) - 1; }

std::string HexText(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%" PRIx32, value);
  return text;
}

std::string Indentation(int32_t depth) { return std::string(depth > 0 ? size_t(depth) * 5 : 0, ' '); }

void UseLogSectionForTesting(std::string_view name) {
  static std::unique_ptr<platform::SharedSection> section;
  section = std::make_unique<platform::SharedSection>(name);
  section_for_testing.store(section.get());
}
