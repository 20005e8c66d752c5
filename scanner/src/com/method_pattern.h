// The pattern every COM method of the scanner object follows: trace, check the
// out-pointers, reset the error code and clear the outputs, validate the
// session handle, check the caller holds the scanner lock, do the work, and
// record the result in the trace. No exception leaves it.
#pragma once
#include "base/cindral_status.h"
#include "base/function_ref.h"
#include "device/cindral_scan.h"
#include "session/session.h"

#include "platform/com.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

enum class SessionNeed {
  kNone,            // not looked up here: OpenScannerSession (no handle yet), ReadScan
  kValid,           // the handle must name a live session
  kLockedByCaller,  // ... whose scanner lock the caller holds
};

struct MethodInfo {
  const char* trace_name;  // "zembrix::" + the method's name, unless it says otherwise
  uint32_t trace_level;
  SessionNeed need;
};

// An output zeroed before the session is looked at.
struct ClearedOutput {
  void* data;
  size_t size;
};
template <typename T>
ClearedOutput Cleared(T* output) {
  return {output, sizeof(T)};
}

// Runs on the caller's pinned reference to a live session (empty only for
// SessionNeed::kNone); sets the TERR code through `error_code` and returns the
// HRESULT. Dropping the reference is how the last close frees the session.
using MethodWork = FunctionRef<HRESULT(SessionRef& session, uint32_t* error_code)>;

// `required` are the out-pointers whose null gives E_POINTER (the error-code
// pointer is always required); `before_session` runs after the outputs are
// cleared, for the methods that record or log before the handle is checked.
HRESULT RunMethod(const MethodInfo& method, uint32_t hSession, uint32_t* pdwErrorCode,
                  std::initializer_list<const void*> required, std::initializer_list<ClearedOutput> cleared,
                  MethodWork work, FunctionRef<void()> before_session = {});

// The device step: `call` on the locked session's device client, pinned for
// the call. A locked session whose client is gone answers as a lost
// connection.
template <typename Call>
CINDRAL_STATUS CallDevice(SessionRef& session, Call&& call) {
  DeviceClientSlot::Pin client = session->client.Use();
  return client ? call(*client.get()) : CINDRAL_COMM_FAILURE;
}

// The session's capability records, by name.
using SessionCaps = SessionState::Capabilities;

// The model number the feeder and compression lines name ("Model %ld"): the
// scanner object keeps none.
inline constexpr int32_t kLoggedModelNumber = 0;

// A capability getter's device step: the device client's record into the
// caller's buffer and, on success, a copy of it into the session.
template <typename Record>
CINDRAL_STATUS FetchCapabilities(SessionRef& session, CINDRAL_STATUS (CindralScan::*get)(Record*), Record* out,
                                 Record SessionCaps::*copy) {
  const CINDRAL_STATUS status = CallDevice(session, [&](CindralScan& c) { return (c.*get)(out); });
  if (status == CINDRAL_SUCCESS) session->state.SetCaps(copy, *out);
  return status;
}
