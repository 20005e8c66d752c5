/*
 * Prints a call's outcome when tracing is on and passes success back either way, so callers can
 * wrap a call and branch on it.
 */
#include "report.h"

#include "names.h"

bool Report(std::FILE* to, const char* call, HRESULT result) {
  if (to != nullptr)
    std::fprintf(to, "%s: 0x%08X (%s)\n", call, static_cast<unsigned>(result),
                 HresultName(static_cast<uint32_t>(result)).c_str());
  return SUCCEEDED(result);
}

// The device error is only printed; the HRESULT alone decides the return.
bool Report(std::FILE* to, const char* call, HRESULT result, uint32_t error) {
  if (to != nullptr)
    std::fprintf(to, "%s: 0x%08X (%s), TERR %u (%s)\n", call, static_cast<unsigned>(result),
                 HresultName(static_cast<uint32_t>(result)).c_str(), error, TerrName(error).c_str());
  return SUCCEEDED(result);
}
