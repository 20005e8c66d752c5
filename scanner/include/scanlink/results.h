// Device error codes (TERR codes) that every COM method reports through its
// last out-parameter, and the component's own HRESULTs. Hosts look at both the
// HRESULT and the TERR code: S_OK with a non-zero TERR code is a normal
// outcome of several methods (end of page, an empty feeder, a failed unlock).
#pragma once
#include <cstdint>

#include "scanlink/terr_codes.h"

enum TERR_CODE : uint32_t {
#define SCANLINK_TERR_ENUM_ROW(name, code, text) name = code,
  SCANLINK_TERR_CODES(SCANLINK_TERR_ENUM_ROW)
#undef SCANLINK_TERR_ENUM_ROW
};

// The component's own HRESULTs (facility ITF, severity error).
constexpr int32_t FENNO_E_DEVICE_ABORT = int32_t(0x80040000u);
constexpr int32_t FENNO_E_SNF_REDISCOVERY = int32_t(0x8004000Au);
constexpr int32_t FENNO_E_SNF_REDISCOVERY_NO_DEVICE = int32_t(0x8004000Bu);
constexpr int32_t FENNO_E_SNF_REDISCOVERY_NO_NETWORK_DATA = int32_t(0x8004000Cu);
constexpr int32_t FENNO_E_SNF_REDISCOVERY_MUTEX = int32_t(0x8004000Du);
constexpr int32_t FENNO_E_SNF_REDISCOVERY_LIBRARY = int32_t(0x8004000Eu);
constexpr int32_t FENNO_E_SNF_REDISCOVERY_CCI = int32_t(0x8004000Fu);
constexpr int32_t FENNO_E_SCONF_REJECTED = int32_t(0x8004001Eu);
constexpr int32_t FENNO_E_SCONF_REDISCOVERY_BADNAME = int32_t(0x8004001Fu);
constexpr int32_t FENNO_E_SCONF_SCL_ERROR = int32_t(0x80040020u);
constexpr int32_t FENNO_E_SCONF_BUSY = int32_t(0x80040021u);
constexpr int32_t FENNO_E_BDR_GENERAL = int32_t(0x80040032u);
constexpr int32_t FENNO_E_BDR_JPEG = int32_t(0x80040033u);
constexpr int32_t FENNO_E_BDR_REALIGNMENT = int32_t(0x80040034u);
constexpr int32_t FENNO_E_BDR_IP = int32_t(0x80040035u);
constexpr int32_t FENNO_E_LAMP_FLATBED = int32_t(0x80040046u);
constexpr int32_t FENNO_E_LAMP_ADF = int32_t(0x80040047u);
constexpr int32_t FENNO_E_LAMP_TMA = int32_t(0x80040048u);
constexpr int32_t FENNO_E_SCONF_FIREWALL = int32_t(0x80040222u);
