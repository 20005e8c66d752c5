// The pattern every COM method of the scanner object follows: trace, check the
// out-pointers, reset the error code and clear the outputs, validate the
// session handle, check the caller holds the scanner lock, do the work, and
// record the result in the trace. No exception leaves it.
#pragma once
#include "function_ref.h"
#include "session.h"

#include "platform/com.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

enum class SessionNeed {
  kNone,            // OpenScannerSession: no handle yet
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

// The answer of a method whose device work is not built yet, once it has
// passed every check of the pattern.
HRESULT NotBuilt(uint32_t* error_code);
inline constexpr auto NotBuiltYet = [](SessionRef&, uint32_t* error_code) { return NotBuilt(error_code); };
