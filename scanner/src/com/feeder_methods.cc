// The document feeder's methods (IADF, IADF2, IADF3): its capability records,
// its options and paper sensor, and the feed, eject and job calls that move
// no paper.
#include <cinttypes>

#include "device/cindral_scan.h"
#include "com/method_pattern.h"
#include "scanlink/results.h"
#include "scanlink/values.h"
#include "com/scanner.h"

namespace {

// Serves the document feeder's calls, some from the device and some from the session alone.
// Capability queries fetch a record, offer it to the session's matching slot and log it once the
// device has answered well. Feed and eject requests are recorded in the session state without a
// device call, and job start and end do nothing. Only the duplex option and the paper sensor
// otherwise reach the device. Callers need both the HRESULT and the error code, since an empty
// feeder is reported with S_OK.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

// Shared body for methods that must succeed but have no work. It captures nothing and touches
// neither session nor device, so RunMethod's own handling is all that such a call gets.
constexpr auto Nothing = [](SessionRef&, uint32_t*) { return S_OK; };

// The device has no hardware duplex toggle: both directions refuse.
HRESULT NoDuplexToggle(CLog* log, uint32_t* error_code) {
  LogPrintf(log, kLogDetail, "HWDuplexToggleState: We don't have a hardware toggle");
  *error_code = TERR_INVALID_PARAMETER;
  return E_FAIL;
}

}  // namespace

// The three capability methods follow one path and differ in the device call, the record type and
// the session slot. These must match: a record stored in another generation's slot would mislead
// whoever reads it later.
HRESULT CScanner::GetADFCapabilities(uint32_t hSession, ADF_CAPABILITIES* pADFCapabilities, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetADFCapabilities", kLogCalls, kLocked}, hSession, pdwErrorCode, {pADFCapabilities},
                   {Cleared(pADFCapabilities)}, [&](SessionRef& session, uint32_t* error_code) {
                     const CINDRAL_STATUS status = FetchCapabilities(session, &CindralScan::GetAdfCapabilities,
                                                                     pADFCapabilities, &SessionCaps::ADFCaps);
                     // Returning here keeps the dump below for records the device really filled
                     // in; a failed call is reported through DeviceResult instead.
                     if (status != CINDRAL_SUCCESS) return DeviceResult("GetADFCapabilities", status, error_code);
                     log_->DumpADFCapabilities(*pADFCapabilities, kLogDump);
                     return S_OK;
                   });
}

HRESULT CScanner::GetADF2Capabilities(uint32_t hSession, ADF2_CAPABILITIES* pADF2Capabilities, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetADF2Capabilities", kLogCalls, kLocked}, hSession, pdwErrorCode, {pADF2Capabilities},
                   {Cleared(pADF2Capabilities)}, [&](SessionRef& session, uint32_t* error_code) {
                     const CINDRAL_STATUS status = FetchCapabilities(session, &CindralScan::GetAdf2Capabilities,
                                                                     pADF2Capabilities, &SessionCaps::ADF2Caps);
                     if (status != CINDRAL_SUCCESS) return DeviceResult("GetAdf2Capabilities", status, error_code);
                     log_->DumpADF2Capabilities(*pADF2Capabilities, kLogDump);
                     return S_OK;
                   });
}

// The same path as the two older queries, but with no call-log flag.
HRESULT CScanner::GetADF3Capabilities(uint32_t hSession, ADF3_CAPABILITIES* pADF3Capabilities, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::GetADF3Capabilities", 0, kLocked}, hSession, pdwErrorCode, {pADF3Capabilities},
                   {Cleared(pADF3Capabilities)}, [&](SessionRef& session, uint32_t* error_code) {
                     const CINDRAL_STATUS status = FetchCapabilities(session, &CindralScan::GetAdf3Capabilities,
                                                                     pADF3Capabilities, &SessionCaps::ADF3Caps);
                     if (status != CINDRAL_SUCCESS) return DeviceResult("GetAdf3Capabilities", status, error_code);
                     log_->DumpADF3Capabilities(*pADF3Capabilities, kLogDump);
                     return S_OK;
                   });
}

// Feed and eject are only noted: the device moves paper as it scans.
HRESULT CScanner::ADFPaperFeed(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::ADFPaperFeed", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t*) {
                     // The request is kept in the session, and the value that comes back is used
                     // only for the log.
                     const uint32_t feed = session->state.NoteFeedPaper();
                     LogPrintf(log_.get(), kLogGeneral,
                               "ADFPaperFeed : Model %" PRId32 ":  DelayedFeedPaperSet s%" PRIu32, kLoggedModelNumber, feed);
                     return S_OK;
                   });
}

// Notes the request through the same session call as ADFPaperFeed, so a host may use either. The
// length is reported as 0 because no paper has moved when this returns.
HRESULT CScanner::ADF2PaperFeed(uint32_t hSession, uint32_t* pdwLength, uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::ADF2PaperFeed", kLogCalls, kLocked}, hSession, pdwErrorCode, {pdwLength}, {},
      [&](SessionRef& session, uint32_t*) {
        const uint32_t feed = session->state.NoteFeedPaper();
        LogPrintf(log_.get(), kLogGeneral, "ADF2PaperFeed : Model %" PRId32 ":  DelayedFeedPaperSet s%" PRIu32,
                  kLoggedModelNumber, feed);
        *pdwLength = 0;
        LogPrintf(log_.get(), kLogDetail, "ADF2PaperFeed: Length set to %" PRId32, static_cast<int32_t>(*pdwLength));
        return S_OK;
      });
}

// The eject counterpart of ADFPaperFeed, with a note of its own in the session; S_OK means the
// request was noted, not that a sheet has left the feeder.
HRESULT CScanner::ADFEjectMedia(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::ADFEjectMedia", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t*) {
                     const uint32_t eject = session->state.NoteEjectPaper();
                     LogPrintf(log_.get(), kLogGeneral,
                               "ADFEjectMedia : Model %" PRId32 ":  DelayedEjectPaperSet s%" PRIu32, kLoggedModelNumber,
                               eject);
                     return S_OK;
                   });
}

// Start and end are not paired: no job state is kept, so an end without a start, or two starts in
// a row, also meets no objection here.
HRESULT CScanner::ADFStartJob(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::ADFStartJob", 0, kLocked}, hSession, pdwErrorCode, {}, {}, Nothing);
}

HRESULT CScanner::ADFEndJob(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::ADFEndJob", 0, kLocked}, hSession, pdwErrorCode, {}, {}, Nothing);
}

// Duplex alone turns duplex on and succeeds. Multipage flow alone succeeds with nothing sent to
// the device. Both together act like duplex alone. A value of 0, or one with only other bits,
// gives E_FAIL.
HRESULT CScanner::SetADFOptions(uint32_t hSession, uint32_t dwADFOptionsSelected, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::SetADFOptions", kLogCalls, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef& session, uint32_t*) -> HRESULT {
                     CLog* log = log_.get();
                     LogPrintf(log, kLogGeneral,
                               "SetADFOptions: Model %" PRId32
                               ":  dwADFOptionsSelected =  %x T_ADF_DUPLEX = %x T_ADF_MULTIPAGE_FLOW %x",
                               kLoggedModelNumber, dwADFOptionsSelected, T_ADF_DUPLEX, T_ADF_MULTIPAGE_FLOW);
                     // Tested as a bit, so other options in the same value do not hide it. The
                     // result of the device call does not affect the answer.
                     if (dwADFOptionsSelected & T_ADF_DUPLEX) {
                       CallDevice(session, [](CindralScan& c) { return c.SetDuplex(1); });
                       LogPrintf(log, kLogGeneral, "SetADFOptions: Model %" PRId32 ": T_ADF_DUPLEX ",
                                 kLoggedModelNumber);
                     }
                     // Duplex is never switched off here; neither option set is
                     // a refusal with no device error code.
                     return (dwADFOptionsSelected & (T_ADF_DUPLEX | T_ADF_MULTIPAGE_FLOW)) != 0 ? S_OK : E_FAIL;
                   });
}

// The host can get three answers: paper loaded, S_OK with the error code untouched; feeder empty,
// S_OK with TERR_ADF_EMPTY; device failure, whatever DeviceResult makes of the status. Testing the
// HRESULT alone would miss the empty feeder.
HRESULT CScanner::ADFIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::ADFIsReady", kLogCalls, kLocked}, hSession, pdwErrorCode, {pbIsReady}, {Cleared(pbIsReady)},
      [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
        const CINDRAL_STATUS status = CallDevice(session, [&](CindralScan& c) { return c.IsADFReady(pbIsReady); });
        // The status must be checked before the flag is read; otherwise a flag left at 0 by a
        // failed call would pass for an empty feeder.
        if (status != CINDRAL_SUCCESS) return DeviceResult("ADFIsReady", status, error_code);
        // An empty feeder is a normal answer, not a failure.
        if (*pbIsReady == 0) *error_code = TERR_ADF_EMPTY;
        LogPrintf(log_.get(), kLogGeneral, "ADFIsReady : PaperLoaded %" PRId32, static_cast<int32_t>(*pbIsReady));
        return S_OK;
      });
}

// *pbyState is not written by this body, so the refusal is the whole answer and the state must not
// be read as "off".
HRESULT CScanner::GetHWDuplexToggleState(uint32_t hSession, uint8_t* pbyState, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::GetHWDuplexToggleState", 0, kLocked}, hSession, pdwErrorCode, {pbyState}, {},
                   [&](SessionRef&, uint32_t* error_code) { return NoDuplexToggle(log_.get(), error_code); });
}

// The requested state is ignored, as on and off are refused alike.
HRESULT CScanner::SetHWDuplexToggleState(uint32_t hSession, uint8_t, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::SetHWDuplexToggleState", 0, kLocked}, hSession, pdwErrorCode, {}, {},
                   [&](SessionRef&, uint32_t* error_code) { return NoDuplexToggle(log_.get(), error_code); });
}
