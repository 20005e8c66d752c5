#include "com/method_pattern.h"

#include "log/trace.h"

#include "scanlink/results.h"

#include <cstring>
#include <new>

HRESULT RunMethod(const MethodInfo& method, uint32_t hSession, uint32_t* pdwErrorCode,
                  std::initializer_list<const void*> required, std::initializer_list<ClearedOutput> cleared,
                  MethodWork work, FunctionRef<void()> before_session) {
  // The trace names the handle the method was given, even where the method
  // leaves checking it to another (ReadScan); OpenScannerSession gives 0.
  CHRESULT trace(method.trace_name, hSession, pdwErrorCode, method.trace_level);
  // A null pointer is answered at once and not recorded: the exit line shows 0.
  if (pdwErrorCode == nullptr) return E_POINTER;
  for (const void* pointer : required)
    if (pointer == nullptr) return E_POINTER;

  HRESULT result = S_OK;
  try {
    *pdwErrorCode = TERR_NONE;
    for (const ClearedOutput& output : cleared) std::memset(output.data, 0, output.size);
    if (before_session) before_session();

    SessionRef session;
    if (method.need != SessionNeed::kNone) {
      session = SessionFromHandle(hSession);
      if (!session) {
        *pdwErrorCode = TERR_INVALID_SESSION;
        result = E_FAIL;
      } else if (method.need == SessionNeed::kLockedByCaller && !session->lock.IsLockedByCaller()) {
        *pdwErrorCode = TERR_SCANNER_NOT_LOCKED;
        result = E_FAIL;
      }
    }
    if (result == S_OK) result = work(session, pdwErrorCode);
  } catch (const std::bad_alloc&) {
    *pdwErrorCode = TERR_OUT_OF_MEMORY;
    result = E_FAIL;
  } catch (...) {
    *pdwErrorCode = TERR_UNKNOWN;
    result = E_FAIL;
  }
  trace.SetResult(result);
  return result;
}
