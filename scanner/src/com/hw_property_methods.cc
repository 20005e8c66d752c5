// IHWProperty: named properties of the hardware. The feeder and adapter tags
// run the presence queries; "CCD Type" answers the device's vendor as one
// letter, in task memory the host frees.
#include "com/method_pattern.h"
#include "com/scanner.h"
#include "com/wide_string.h"

#include "platform/com.h"
#include "scanlink/results.h"
#include "scanlink/values.h"

#include <cinttypes>
#include <optional>
#include <string>

namespace {

// Answers host queries made by tag name, in two getters that run their work as a lambda under
// RunMethod, so the handle, the lock and the out-pointers are settled before a tag is looked at.
// The numeric getter passes the query tags on to other methods of the scanner object, which write
// through the same value and error pointers. The string getter asks the device client for a vendor
// code, turns it into a letter and allocates the answer. Tags are compared exactly, case included,
// and a tag that a getter does not know ends in TERR_INVALID_PROPERTY with E_FAIL.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

// The tag as text; a string without a NUL in bounds matches no tag.
std::string Tag(LPWSTR text) { return NarrowHostString(text).value_or(std::string()); }

// The CCD type letter of a vendor code.
char16_t VendorLetter(uint32_t vendor) {
  // Codes 0 and 1 have no case of their own and fall to 't' with the unknown ones. GetHWPropString
  // relies on that: it sets the code to 0 after a failed query and still gets a letter. Code 3,
  // for example, gives 's'.
  switch (vendor) {
    case 2: return u'n';
    case 3: return u's';
    case 4: return u'l';
    case 5: return u'c';
    default: return u't';
  }
}

}  // namespace

HRESULT CScanner::GetHWPropValue(uint32_t hSession, LPWSTR pszTagString, uint32_t* pdwValue, uint32_t* pdwErrorCode) {
  // Cleared only records the address and size, so building it from a null pdwValue does no harm:
  // RunMethod checks the required pointers before it zeroes anything.
  return RunMethod({"zembrix::GetHWPropValue", kLogCalls, kLocked}, hSession, pdwErrorCode, {pdwValue}, {Cleared(pdwValue)},
                   [&](SessionRef&, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     const std::string tag = Tag(pszTagString);
                     // Succeeds with the value 0 that RunMethod left there, and logs nothing.
                     if (tag == "HardwareProperty") return S_OK;
                     // The presence queries, with the line each logs on an answer.
                     const struct {
                       const char* tag;
                       // A tag added to the table needs a query of this signature, as the loop
                       // calls every row the same way.
                       HRESULT (CScanner::*query)(uint32_t, uint32_t*, uint32_t*);
                       const char* line;
                     } presence[] = {
                         {"ADF", &CScanner::ADFSupport, "GetHWPropValue pszTagString %s  pdwValue %" PRIu32},
                         {"XPA", &CScanner::XPASupport, "GetHWPropValue pszTagString %s pdwValue %" PRIu32},
                     };
                     for (const auto& row : presence) {
                       // The left side is a std::string, so this compares the text and not the
                       // pointers.
                       if (tag != row.tag) continue;
                       // The query gets the handle rather than the pinned session, and its result
                       // goes back to the host unchanged.
                       const HRESULT result = (this->*row.query)(hSession, pdwValue, error_code);
                       // The value is logged for any result but E_FAIL, so another failure code
                       // still leaves a line here.
                       if (result != E_FAIL) LogPrintf(log, kLogGeneral, row.line, tag.c_str(), *pdwValue);
                       return result;
                     }
                     // Nothing on this path writes the value, so the host reads 0; the letter
                     // itself comes from GetHWPropString.
                     if (tag == "CCD Type") {
                       LogPrintf(log, kLogGeneral, "GetHWPropValue pszTagString %s pdwValue %" PRIu32, tag.c_str(),
                                 *pdwValue);
                       return S_OK;
                     }
                     // An unreadable tag was turned into an empty string by Tag, so it ends here
                     // as well.
                     LogPrintf(log, kLogGeneral, "GetHWPropValue pszTagString %s Key not found (benign problem)",
                               tag.c_str());
                     *error_code = TERR_INVALID_PROPERTY;
                     return E_FAIL;
                   });
}

HRESULT CScanner::GetHWPropString(uint32_t hSession, LPWSTR pszTagString, LPWSTR* ppszString,
                                  uint32_t* pdwErrorCode) {
  // Clearing ppszString first means that a refused session, an unknown tag or a failed allocation
  // leaves the host a null pointer and nothing to free.
  return RunMethod({"zembrix::GetHWPropString", kLogCalls, kLocked}, hSession, pdwErrorCode, {ppszString},
                   {Cleared(ppszString)}, [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
                     CLog* log = log_.get();
                     const std::string tag = Tag(pszTagString);
                     if (tag != "CCD Type") {
                       *error_code = TERR_INVALID_PROPERTY;
                       return E_FAIL;
                     }
                     LogPrintf(log, kLogGeneral, "GetHWPropValue pszTagString %s", tag.c_str());
                     uint32_t vendor = 0;
                     const CINDRAL_STATUS status =
                         CallDevice(session, [&](CindralScan& c) { return c.GetScannerVendor(&vendor); });
                     HRESULT result = S_OK;
                     if (status != CINDRAL_SUCCESS) {
                       // The failed call may have written to the variable; 0 makes both log lines
                       // and the letter come out the same each time, here 't'.
                       vendor = 0;
                       LogPrintf(log, kLogError, "GetHWPropString: ERROR: SL_SCANNER_VENDOR %" PRIu32
                                 " Failed, Error  = %x", vendor, status);
                       // Kept rather than returned, because the allocation below still has to run.
                       result = DeviceResult("GetHWPropString", status, error_code, {kLogGeneral, "General Status (2)"});
                     }
                     LogPrintf(log, kLogGeneral, "GetHWPropString SL_SCANNER_VENDOR %" PRIu32 " ", vendor);
                     // The letter and its NUL, freed by the host with CoTaskMemFree.
                     const char16_t answer[] = {VendorLetter(vendor), u'\0'};
                     // Two char16_t of two bytes each, so four bytes with the terminator.
                     auto* text = static_cast<char16_t*>(CoTaskMemAlloc(sizeof(answer)));
                     // Replaces a vendor failure held in result: the host then sees the memory
                     // error instead.
                     if (text == nullptr) {
                       *error_code = TERR_OUT_OF_MEMORY;
                       return E_FAIL;
                     }
                     text[0] = answer[0];
                     text[1] = answer[1];
                     *ppszString = text;
                     // A narrow copy for %s; the letters are plain ASCII, so the cast loses
                     // nothing.
                     const char letter[] = {static_cast<char>(answer[0]), '\0'};
                     LogPrintf(log, kLogGeneral, "GetHWPropValue ppszString %s size %d %d ", letter, 1,
                               static_cast<int>(sizeof(answer)));
                     // Handed out even after a failed vendor query, with that failure.
                     return result;
                   });
}
