// What a call to the device left in the client's environment: a broker
// exception becomes a status once, here, with the log line the call names.
#pragma once
#include "base/cindral_status.h"
#include "log/log.h"

#include "cindral/vek_env.h"

// The environment's pending exception as a status; clears it. Only a system
// exception is a failure: anything else, or nothing, is 0.
CINDRAL_STATUS StatusFromException(_VEK_Environment& env);

// Which outcome of a call logs its line.
enum class LogIf {
  kRaised,  // an exception was pending, whatever status it gave
  kFailed,  // the status is a failure
};

// The status of the call just made (StatusFromException). When `when` holds,
// `format` is logged at `level` with `before...` and then the status.
template <class... Before>
CINDRAL_STATUS CallStatus(_VEK_Environment& env, CLog* log, LogIf when, uint32_t level, const char* format,
                          Before... before) {
  const bool raised = env.has_exception() != 0;
  const CINDRAL_STATUS status = StatusFromException(env);
  if (when == LogIf::kRaised ? raised : status != CINDRAL_SUCCESS) LogPrintf(log, level, format, before..., status);
  return status;
}
