/*
 * Expands the shared code lists into two constant tables and finds the log text for a device error
 * code or HRESULT by linear search, where the first matching row wins.
 */
#include "base/result_names.h"

#include "scanlink/results.h"

#include <iterator>

namespace {

struct TerrEntry {
  int32_t code;
  const char* name;
};

// Scanned from the first row; the order matters only to that scan.
constexpr TerrEntry kTerrTable[] = {
#define SCANLINK_TERR_TABLE_ROW(name, code, text) {code, text},
    SCANLINK_TERR_CODES(SCANLINK_TERR_TABLE_ROW)
#undef SCANLINK_TERR_TABLE_ROW
};
// Stops the build when SCANLINK_TERR_CODES gains or loses a row until this count is changed too.
static_assert(std::size(kTerrTable) == 62);

struct FennoEntry {
  HRESULT result;
  const char* name;
};

// The text here is the constant's own identifier, whereas kTerrTable takes a separate text from
// its list.
constexpr FennoEntry kFennoErrors[] = {
#define SCANLINK_FENNO_TABLE_ROW(name, code) {name, #name},
    SCANLINK_FENNO_CODES(SCANLINK_FENNO_TABLE_ROW)
#undef SCANLINK_FENNO_TABLE_ROW
};

}  // namespace

const char* TerrName(uint32_t code) {
  for (const TerrEntry& entry : kTerrTable)
    if (entry.code == static_cast<int32_t>(code)) return entry.name;
  return "error string not defined";
}

const char* FennoErrorText(HRESULT result) {
  for (const FennoEntry& entry : kFennoErrors)
    if (entry.result == result) return entry.name;
  return nullptr;
}

void FennoErrorName(std::string& entry, HRESULT result) {
  if (const char* name = FennoErrorText(result)) entry.append(" (").append(name).append(")");
}
