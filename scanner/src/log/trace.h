// The per-call trace: every COM method and every scanner-lock operation opens
// one on its stack. It logs an entry line when built and an exit line, with
// the recorded result and the device error code read through the caller's
// pointer, when destroyed. Lines go to the process-wide trace log; while
// traces are open, every log line of the process is indented five spaces per
// open trace.
#pragma once
#include "log/log.h"

#include "platform/com.h"
#include "platform/com_object.h"

#include <cstdint>

// The process-wide log of the call traces, built when the library loads.
CLog& TraceLog();

class CHRESULT {
 public:
  // `session` 0 is none; `error_code` may be null (then the exit line names
  // no device error code); `level` is added to every trace line's level.
  CHRESULT(const char* name, uint32_t session, const uint32_t* error_code, uint32_t level);
  virtual ~CHRESULT();
  CHRESULT(const CHRESULT&) = delete;
  CHRESULT& operator=(const CHRESULT&) = delete;

  void SetResult(HRESULT result) { result_ = result; }
  HRESULT Result() const { return result_; }

  // The entry line, with the call's arguments as text after the name.
  void TraceEnter(const char* argument);
  void TraceEnter();
  void TraceExit();

 private:
  HRESULT result_ = S_OK;
  const char* name_;
  uint32_t start_tick_;
  uint32_t session_;
  const uint32_t* error_code_;
  uint32_t level_;
};

// Traces AddRef, Release and unknown interfaces of a COM class at a debug
// level (a ComClassInfo::on_event hook).
void TraceComEvent(const char* class_name, const void* object, platform::ComEvent event, ULONG count, const IID* iid);
