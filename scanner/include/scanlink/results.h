// Device error codes (TERR codes) that every COM method reports through its
// last out-parameter, and the component's own HRESULTs. Hosts look at both the
// HRESULT and the TERR code: S_OK with a non-zero TERR code is a normal
// outcome of several methods (end of page, an empty feeder, a failed unlock).
#pragma once
#include <cstdint>

#include "scanlink/fenno_codes.h"
#include "scanlink/terr_codes.h"

enum TERR_CODE : uint32_t {
#define SCANLINK_TERR_ENUM_ROW(name, code, text) name = code,
  SCANLINK_TERR_CODES(SCANLINK_TERR_ENUM_ROW)
#undef SCANLINK_TERR_ENUM_ROW
};

// The component's own HRESULTs, as the signed 32-bit numbers an HRESULT is.
#define SCANLINK_FENNO_CONSTANT_ROW(name, code) constexpr int32_t name = int32_t(code);
SCANLINK_FENNO_CODES(SCANLINK_FENNO_CONSTANT_ROW)
#undef SCANLINK_FENNO_CONSTANT_ROW
