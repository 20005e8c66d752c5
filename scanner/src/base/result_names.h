// The names the log gives results: the TERR names of the device error codes
// and the names of the component's own HRESULTs.
#pragma once
#include "platform/com.h"

#include <cstdint>
#include <string>

// The TERR table's name for `code`, or "error string not defined".
const char* TerrName(uint32_t code);

// The name of one of the component's own HRESULTs (the FENNO_E family), or
// null for any other value.
const char* FennoErrorText(HRESULT result);
// Appends " (" + name + ")" to `entry` for the component's own HRESULTs.
void FennoErrorName(std::string& entry, HRESULT result);
