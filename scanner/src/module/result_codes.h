// The three vocabularies of the COM layer: the TERR names of the device error
// codes, the names of the component's own HRESULTs, and MapOrbToFennoError,
// the one mapping of a broker status to an HRESULT and a device error code.
#pragma once
#include "device/cindral_status.h"

#include "platform/com.h"

#include <cstdint>
#include <string>

class CLog;

// The TERR table's name for `code`, or "error string not defined".
const char* TerrName(uint32_t code);

// The name of one of the component's own HRESULTs (the FENNO_E family), or
// null for any other value.
const char* FennoErrorText(HRESULT result);
// Appends " (" + name + ")" to `entry` for the component's own HRESULTs.
void FennoErrorName(std::string& entry, HRESULT result);

// Sets the TERR code for `status` and returns its HRESULT, logging the steps
// at level 64 through `log` (which may be null). E_POINTER for a null
// `pdwErrorCode`; any status it does not know ends as E_FAIL, TERR_UNKNOWN.
HRESULT MapOrbToFennoError(CLog* log, CINDRAL_STATUS status, uint32_t* pdwErrorCode);
