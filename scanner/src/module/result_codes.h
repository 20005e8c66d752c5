// MapOrbToFennoError, the one mapping of a broker status to an HRESULT and a
// device error code; with it the names the log gives both.
#pragma once
#include "base/cindral_status.h"
#include "base/result_names.h"

#include "platform/com.h"

#include <cstdint>
#include <string>

class CLog;

// Sets the TERR code for `status` and returns its HRESULT, logging the steps
// at level 64 through `log` (which may be null). E_POINTER for a null
// `pdwErrorCode`; any status it does not know ends as E_FAIL, TERR_UNKNOWN.
HRESULT MapOrbToFennoError(CLog* log, CINDRAL_STATUS status, uint32_t* pdwErrorCode);
