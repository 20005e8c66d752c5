/*
 * Puts failures into words. Reason tries the HRESULT in one table, then the device error code in a
 * second, and falls back to the names of both; Say prints the finished sentence as one line.
 */
#include "sentences.h"

#include "named_table.h"
#include "names.h"

#include "scanlink/results.h"

#include <cstdio>

namespace {

// The component's own results say more than the device error code beside them.
constexpr Named kResults[] = {
    {uint32_t(FENNO_E_SCONF_FIREWALL), "connection refused"},
    {uint32_t(FENNO_E_SCONF_BUSY), "the scanner is busy"},
    {uint32_t(FENNO_E_SCONF_REJECTED), "the scanner is busy with another job"},
    {uint32_t(FENNO_E_DEVICE_ABORT), "stopped at the scanner"},
    {uint32_t(FENNO_E_BDR_GENERAL), "the page's data cannot be decoded"},
    {uint32_t(FENNO_E_BDR_JPEG), "the page's data cannot be decoded"},
    {uint32_t(FENNO_E_BDR_REALIGNMENT), "the page's data cannot be decoded"},
    {uint32_t(FENNO_E_BDR_IP), "the page's data cannot be decoded"},
    {uint32_t(FENNO_E_SNF_REDISCOVERY), "not found on the network"},
    {uint32_t(FENNO_E_SNF_REDISCOVERY_NO_DEVICE), "not found on the network"},
};

// Used when the HRESULT has no entry above: E_FAIL with TERR_ADF_JAMMED gives "the feeder is
// jammed".
constexpr Named kErrors[] = {
    {TERR_INVALID_PARAMETER, "invalid parameter"},
    {TERR_SCANNER_NOT_FOUND, "scanner not found"},
    {TERR_SCANNER_LOCK_FAILED, "in use by another program"},
    {TERR_OUT_OF_MEMORY, "out of memory"},
    {TERR_SCANNER_COMMUNICATION_FAILED, "communication failed"},
    {TERR_CANCEL_PRESSED, "cancelled at the scanner"},
    {TERR_ADF_JAMMED, "the feeder is jammed"},
    {TERR_ADF_EMPTY, "the feeder is empty"},
    {TERR_ADF_HATCH_OPEN, "the feeder's hatch is open"},
    {TERR_ADF_PICK_FAILED, "the feeder did not pick a sheet"},
    {TERR_ADF_MPD, "the feeder took more than one sheet"},
};

}  // namespace

void Say(const std::string& sentence) { std::fprintf(stderr, "scanhost: %s\n", sentence.c_str()); }

std::string Reason(HRESULT result, uint32_t error) {
  // The order decides when both have words: FENNO_E_SCONF_BUSY beside TERR_SCANNER_LOCK_FAILED
  // reads "the scanner is busy", not "in use by another program".
  if (const char* text = Find(kResults, uint32_t(result))) return text;
  if (const char* text = Find(kErrors, error)) return text;
  // Neither value has words, so both names are shown and none is lost.
  return HresultName(uint32_t(result)) + ", " + TerrName(error);
}
