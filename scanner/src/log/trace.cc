/*
 * Writes an entry line when a traced call starts, an exit line when it ends, and one-line records
 * of COM reference events. Entry and exit share the process-wide log and the trace depth: entry
 * raises the depth after its line, exit lowers it before its own. Both depth changes happen even
 * when no line is written, so they stay paired. Running out of memory costs the line, never the
 * traced call.
 */
#include "log/trace.h"

#include "base/result_names.h"

#include "platform/clock.h"

#include <cinttypes>
#include <cstdio>
#include <new>

namespace {

// Built while the library loads, so LogTick counts from then.
[[maybe_unused]] CLog& trace_log_at_load = TraceLog();

void AppendSession(std::string& line, uint32_t session) {
  if (session != 0) line.append("SessionID=0x").append(HexText(session)).append(" : ");
}

// Unsigned subtraction stays right across one wrap of the tick counter: start 0xFFFFFFF0 and now
// 0x10 give 0x20, 32 ms.
uint32_t MillisecondsSince(uint32_t start_tick) { return GetTickCount() - start_tick; }

}  // namespace

CLog& TraceLog() {
  static CLog log;
  return log;
}

// Only the pointers `name` and `error_code` are kept, so what they point to must outlive this
// object; the exit line reads both.
CHRESULT::CHRESULT(const char* name, uint32_t session, const uint32_t* error_code, uint32_t level)
    : name_(name), start_tick_(GetTickCount()), session_(session), error_code_(error_code), level_(level) {
  TraceEnter();
}

CHRESULT::~CHRESULT() { TraceExit(); }

void CHRESULT::TraceEnter() { TraceEnter(nullptr); }

void CHRESULT::TraceEnter(const char* argument) {
  const int32_t depth = TraceDepth();
  if (LogEntry entry = TraceLog().BeginEntry(level_ | kLogTraceLine)) {
    try {
      std::string& line = entry.text();
      line = Indentation(depth);
      line.append("+++").append(name_);
      if (argument != nullptr) {
        line.append("(").append(argument).append(") : ");
      } else {
        line.append(" : ");
      }
      AppendSession(line, session_);
      SYSTEMTIME now{};
      GetLocalTime(&now);
      // The longest stamp is 66 characters: seven 16-bit fields of up to 5 digits, a 10-digit tick
      // and the fixed text.
      char stamp[96];
      std::snprintf(stamp, sizeof stamp, "%u/%u/%u %u:%u:%u.%u, LogTick(ms):%" PRIu32 "\n", now.wMonth, now.wDay,
                    now.wYear, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                    MillisecondsSince(TraceLog().StartTick()));
      line.append(stamp);
      TraceLog().Commit(entry);
    } catch (const std::bad_alloc&) {
      entry = LogEntry();
    }
  }
  // Outside the `if`, because TraceExit lowers the depth whether or not its line is logged.
  EnterTraceDepth();
}

void CHRESULT::TraceExit() {
  const int32_t depth = LeaveTraceDepth();
  // A success code such as S_FALSE counts as failed only if the device error code is nonzero.
  const bool failed = result_ < 0 || (error_code_ != nullptr && *error_code_ != 0);
  LogEntry entry = TraceLog().BeginEntry(level_ | (failed ? kLogFailedTraceLine : kLogTraceLine));
  if (!entry) return;
  try {
    std::string& line = entry.text();
    line = Indentation(depth);
    line.append("---").append(name_).append(" : ");
    AppendSession(line, session_);
    if (result_ != 0) line.append(" ERROR:");
    line.append(" Returned 0x").append(HexText(static_cast<uint32_t>(result_)));
    if (error_code_ != nullptr) {
      if (result_ != E_FAIL) FennoErrorName(line, result_);
      line.append(", FennoError=").append(TerrName(*error_code_));
      line.append(" (").append(HexText(*error_code_)).append(")");
    }
    line.append(": LogTick(ms): ").append(std::to_string(MillisecondsSince(TraceLog().StartTick())));
    // With the log started at tick 400, the call at 1000 and now 1250, LogTick is 850 and Elapsed
    // 250.
    line.append(", Elapsed: ").append(std::to_string(MillisecondsSince(start_tick_))).append("ms\n\n");
    TraceLog().Commit(entry);
  } catch (const std::bad_alloc&) {
    entry = LogEntry();
  }
}

void TraceComEvent(const char* class_name, const void* object, platform::ComEvent event, ULONG count,
                   const IID* iid) {
  try {
    switch (event) {
      case platform::ComEvent::kAddRef:
        LogPrintf(&TraceLog(), kLogComEvents, "%s::AddRef (%p) count %" PRIu32, class_name, object, count);
        break;
      case platform::ComEvent::kRelease:
        LogPrintf(&TraceLog(), kLogComEvents, "%s::Release (%p) count %" PRIu32, class_name, object, count);
        break;
      case platform::ComEvent::kNoInterface:
        // `iid` is read only in this case, and a null one logs nothing.
        if (iid != nullptr)
          LogPrintf(&TraceLog(), kLogComEvents, "%s::QueryInterface (%p) no interface %s", class_name, object,
                    platform::GuidToString(*iid).c_str());
        break;
    }
  } catch (const std::bad_alloc&) {
    // A trace line is never worth failing a COM call for.
  }
}
