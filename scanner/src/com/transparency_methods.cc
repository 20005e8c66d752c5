// The transparency adapter's methods (IXPA, IXPA2, IXPA3): its capability
// records, its templates and media, which template sits on the glass, and
// the lamp calls that the device answers for itself.
#include <cinttypes>

#include "device/cindral_scan.h"
#include "com/method_pattern.h"
#include "scanlink/results.h"
#include "scanlink/values.h"
#include "scan/constants.h"
#include "com/scanner.h"

namespace {

// Every method below asks this of the session, even those that leave the device alone.
constexpr SessionNeed kLocked = SessionNeed::kLockedByCaller;

// Pairs an orientation the device may report with the error code the host gets for it.
// TemplateDetect searches the table of these; an orientation without a row keeps the general
// communication error.
struct OrientationRefusal {
  int32_t orientation;
  uint32_t terr;
};
// The adapter's methods follow a failed device call's result with this line.
HRESULT WithProblemLine(CLog* log, const char* method, HRESULT result, const uint32_t* error_code) {
  // Callers pass DeviceResult's value as an argument, so that call has finished before *error_code
  // is read here. The cast prints the code as signed: 0x80000000 and above show as negative
  // numbers.
  LogPrintf(log, kLogGeneral, "%s: Problem pdwErrorCode: %" PRId32, method, static_cast<int32_t>(*error_code));
  return result;
}

// What the adapter reports about the holder on the glass when it is neither
// film nor slides, and the device error code that says so.
constexpr OrientationRefusal kOrientationRefusals[] = {
    {TMA_BACKING_ON, TERR_BACKING_NOT_REMOVED},
    {TMA_BAD_HOLDER, TERR_TEMPLATE},
    {TMA_UNPLUGGED, TERR_UNPLUGGED},
};

}  // namespace

// The device fills the host's record, the MaskADF setting may add to it, and the session then
// keeps a copy of the outcome. A failed device call returns before any of that, so the session's
// earlier copy stays as it was.
HRESULT CScanner::GetXPACapabilities(uint32_t hSession, XPA_CAPABILITIES* pXPACapabilities, uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::GetXPACapabilities", 0, kLocked}, hSession, pdwErrorCode, {pXPACapabilities},
      {Cleared(pXPACapabilities)}, [&](SessionRef& session, uint32_t* error_code) {
        CLog* log = log_.get();
        // A reference to the host's own record: each change made through it is what the host will
        // see.
        XPA_CAPABILITIES& caps = *pXPACapabilities;
        const CINDRAL_STATUS status = CallDevice(session, [&](CindralScan& c) { return c.GetXPACapabilities(&caps); });
        if (status != CINDRAL_SUCCESS) {
          return WithProblemLine(log, "GetXPACapabilities",
                                 DeviceResult("GetXPACapabilities", status, error_code), error_code);
        }
        // Bits are only added, by OR, so whatever the device itself declared is still there
        // afterwards. With any other value of the setting the device's answer passes through
        // unchanged.
        if (settings_.MaskADF == 1) {
          // Declared for the host whatever the device says: infrared and
          // three-channel colour.
          log->DumpXPACapabilities(caps, kLogDump);
          // Written before the bits are added, so that the log can still tell the device's own
          // answer from the forced one.
          LogPrintf(log, kLogGeneral,
                    "GetXPACapabilities: from device dwScanOptionsSupported %" PRId32 " dwScanModesSupported %" PRId32,
                    static_cast<int32_t>(caps.dwScanOptionsSupported), static_cast<int32_t>(caps.dwScanModesSupported));
          caps.dwScanModesSupported |= COLOR_S3L;
          caps.dwScanOptionsSupported |= IR;
          LogPrintf(log, kLogGeneral,
                    "GetXPACapabilities: Forced device to declare itself HW IR & S3L: dwScanOptionsSupported %" PRId32
                    " dwScanModesSupported %" PRId32,
                    static_cast<int32_t>(caps.dwScanOptionsSupported), static_cast<int32_t>(caps.dwScanModesSupported));
          log->DumpXPACapabilities(caps, kLogDump);
          LogPrintf(log, kLogGeneral, "GetScannerCapabilities: from device dwScanModesSupported %" PRId32,
                    static_cast<int32_t>(caps.dwScanModesSupported));
          caps.dwScanModesSupported |= COLOR_S3L;
          LogPrintf(log, kLogGeneral,
                    "GetScannerCapabilities: Forced device to declare itself HW SL3: dwScanModesSupported %" PRId32,
                    static_cast<int32_t>(caps.dwScanModesSupported));
        }
        // Stored after the forced bits are in, so the session's copy agrees with what the host was
        // told. Moving this up would leave the two different when MaskADF is 1.
        session->state.SetCaps(&SessionCaps::XPACaps, caps);
        LogPrintf(log, kLogGeneral, "GetXPACapabilities: called");
        log->DumpXPACapabilities(caps, kLogDump);
        return S_OK;
      });
}

// The answer is a constant 1: the device is not asked, so the value says nothing about the lamp's
// or the adapter's actual state.
HRESULT CScanner::XPAIsReady(uint32_t hSession, uint8_t* pbIsReady, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::XPAIsReady", kLogPolling, kLocked}, hSession, pdwErrorCode, {pbIsReady}, {},
                   [&](SessionRef&, uint32_t*) {
                     *pbIsReady = 1;
                     LogPrintf(log_.get(), kLogGeneral, "XPAIsReady: called: Ready: %d", static_cast<int>(*pbIsReady));
                     return S_OK;
                   });
}

// The adapter's lamp is the device's own business: on and off are only noted.
HRESULT CScanner::XPALampOn(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::XPALampOn", 0, kLocked}, hSession, pdwErrorCode, {}, {}, [&](SessionRef&, uint32_t*) {
    LogPrintf(log_.get(), kLogGeneral, "XPALampOn: called");
    return S_OK;
  });
}

// Leaves no trace in the session, so a GetXPALampStatus that follows still answers that the lamp
// is on.
HRESULT CScanner::XPALampOff(uint32_t hSession, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::XPALampOff", 0, kLocked}, hSession, pdwErrorCode, {}, {}, [&](SessionRef&, uint32_t*) {
    LogPrintf(log_.get(), kLogGeneral, "XPALampOff: called");
    return S_OK;
  });
}

// Answers 1 without asking the device and without regard to earlier XPALampOn or XPALampOff calls,
// neither of which records anything it could look up.
HRESULT CScanner::GetXPALampStatus(uint32_t hSession, uint8_t* pbLampOn, uint32_t* pdwErrorCode) {
  return RunMethod({"fenno::GetXPALampStatus", 0, kLocked}, hSession, pdwErrorCode, {pbLampOn}, {},
                   [&](SessionRef&, uint32_t*) {
                     *pbLampOn = 1;
                     LogPrintf(log_.get(), kLogGeneral, "GetXPALampStatus: called *pbLampOn = TRUE");
                     return S_OK;
                   });
}

// FetchCapabilities is given the client's method, the host's record and the session's field
// together, which is why no SetCaps appears here. TemplateDetect consults byCanDetectTemplate in
// that session field.
HRESULT CScanner::GetXPA3Capabilities(uint32_t hSession, XPA3_CAPABILITIES* pXPA3Caps, uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetXPA3Capabilities", 0, kLocked}, hSession, pdwErrorCode, {pXPA3Caps},
                   {Cleared(pXPA3Caps)}, [&](SessionRef& session, uint32_t* error_code) {
                     const CINDRAL_STATUS status = FetchCapabilities(session, &CindralScan::GetXPA3Capabilities,
                                                                     pXPA3Caps, &SessionCaps::XPA3Caps);
                     if (status != CINDRAL_SUCCESS) {
                       return WithProblemLine(log_.get(), "GetXPA3Capabilities",
                                              DeviceResult("GetXPA3Capabilities", status, error_code), error_code);
                     }
                     log_->DumpXPA3Capabilities(*pXPA3Caps, kLogDump);
                     return S_OK;
                   });
}

// The answer goes to the host alone; unlike the adapter's own capability records, it is not kept
// in the session, so each call with a valid number asks the device again.
HRESULT CScanner::GetTemplateCapabilities(uint32_t hSession, uint16_t wTemplate, TEMPLATE_CAPABILITIES* pTemplateCaps,
                                          uint32_t* pdwErrorCode) {
  return RunMethod({"zembrix::GetTemplateCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pTemplateCaps},
                   {Cleared(pTemplateCaps)}, [&](SessionRef& session, uint32_t* error_code) {
                     CLog* log = log_.get();
                     // Templates count from 0, so kTemplateCount itself is already out of range.
                     // wTemplate is unsigned, which makes this one test enough, and a bad number
                     // is refused before the device hears of it.
                     if (wTemplate >= kTemplateCount) {
                       *error_code = TERR_INVALID_PARAMETER;
                       return E_FAIL;
                     }
                     const CINDRAL_STATUS status = CallDevice(
                         session, [&](CindralScan& c) { return c.GetXPA3HODCapabilities(wTemplate, pTemplateCaps); });
                     if (status != CINDRAL_SUCCESS) {
                       return WithProblemLine(log, "GetTemplateCapabilities",
                                              DeviceResult("GetTemplateCapabilities", status, error_code), error_code);
                     }
                     LogPrintf(log, kLogGeneral, "Template #: %d", static_cast<int>(wTemplate));
                     log->DumpTemplateCapabilities(*pTemplateCaps, kLogDump);
                     return S_OK;
                   });
}

// Works like GetXPACapabilities, with the same MaskADF setting, but for one kind of media at a
// time and without a copy in the session.
HRESULT CScanner::GetMediaCapabilities(uint32_t hSession, uint16_t wMedia, MEDIA_CAPABILITIES* pMediaCaps,
                                       uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::GetMediaCapabilities", 0, kLocked}, hSession, pdwErrorCode, {pMediaCaps}, {Cleared(pMediaCaps)},
      [&](SessionRef& session, uint32_t* error_code) {
        CLog* log = log_.get();
        // Only these two media get past this point. The log line below relies on that when it
        // calls whatever is not positive "NEGATIVE".
        if (wMedia != MEDIA_POSITIVE && wMedia != MEDIA_NEGATIVE) {
          *error_code = TERR_INVALID_PARAMETER;
          return E_FAIL;
        }
        LogPrintf(log, kLogGeneral, "Requested media: %s", wMedia == MEDIA_POSITIVE ? "POSITIVE" : "NEGATIVE");
        MEDIA_CAPABILITIES& caps = *pMediaCaps;
        const CINDRAL_STATUS status =
            CallDevice(session, [&](CindralScan& c) { return c.GetXPA3MediaCapabilities(wMedia, &caps); });
        if (status != CINDRAL_SUCCESS) {
          return WithProblemLine(log, "GetMediaCapabilities",
                                 DeviceResult("GetMediaCapabilities", status, error_code), error_code);
        }
        // Only the infrared option is added here; the scan modes are not touched. The record is
        // dumped first as the device gave it, and again at the end as the host gets it.
        if (settings_.MaskADF == 1) {
          log->DumpMediaCapabilities(caps, kLogDump);
          LogPrintf(log, kLogGeneral, "GetMediaCapabilities: from device dwScanOptionsSupported %" PRId32,
                    static_cast<int32_t>(caps.dwScanOptionsSupported));
          caps.dwScanOptionsSupported |= IR;
          LogPrintf(log, kLogGeneral,
                    "GetMediaCapabilities: Forced device to declare itself HW IR: dwScanOptionsSupported %" PRId32,
                    static_cast<int32_t>(caps.dwScanOptionsSupported));
        }
        log->DumpMediaCapabilities(caps, kLogDump);
        return S_OK;
      });
}

// Works in two steps: first make sure that the device can detect templates, then ask for the
// orientation of the adapter and turn it into a template number. Only film and slide give a
// number; any other orientation ends in E_FAIL with a code that tells the host why.
HRESULT CScanner::TemplateDetect(uint32_t hSession, uint16_t* pwTemplate, uint32_t* pdwErrorCode) {
  return RunMethod(
      {"zembrix::TemplateDetect", 0, kLocked}, hSession, pdwErrorCode, {pwTemplate}, {},
      [&](SessionRef& session, uint32_t* error_code) -> HRESULT {
        CLog* log = log_.get();
        // Only a device that said it cannot detect templates is asked again.
        const uint8_t can_detect = session->state.Caps(&SessionCaps::XPA3Caps).byCanDetectTemplate;
        // A nonzero flag in the session is taken at its word and saves a device call.
        if (can_detect == 0) {
          LogPrintf(log, kLogGeneral, "TemplateDetect: pSessionState->XPA3Caps.byCanDetectTemplate false; recheck: %d",
                    static_cast<int>(can_detect));
          // The new answer lives only in this local record and is not put in the session. While
          // the stored flag stays 0, each call therefore repeats the recheck, even after the
          // device has said yes.
          XPA3_CAPABILITIES fresh{};
          const CINDRAL_STATUS status =
              CallDevice(session, [&](CindralScan& c) { return c.GetXPA3Capabilities(&fresh); });
          if (status != CINDRAL_SUCCESS) {
            return WithProblemLine(log, "TemplateDetect",
                                   DeviceResult("TemplateDetect", status, error_code), error_code);
          }
          // E_NOTIMPL, not E_FAIL, lets the host tell a device that lacks the feature from one
          // that failed.
          if (fresh.byCanDetectTemplate == 0) {
            LogPrintf(log, kLogGeneral, "TemplateDetect: Device does not support HOD : byCanDetectTemplate false: %d",
                      static_cast<int>(fresh.byCanDetectTemplate));
            *error_code = TERR_NOT_IMPLEMENTED;
            return E_NOTIMPL;
          }
        }

        LogPrintf(log, kLogGeneral, "TemplateDetect: Calling GetTMAOrientation");
        int32_t orientation = 0;
        const CINDRAL_STATUS status =
            CallDevice(session, [&](CindralScan& c) { return c.GetTMAOrientation(&orientation); });
        // The general code is set first because the log line below prints it. MapOrbToFennoError
        // is then given the same error_code, and its result is the one returned.
        if (status != CINDRAL_SUCCESS) {
          *error_code = TERR_SCANNER_COMMUNICATION_FAILED;
          LogPrintf(log, kLogError, "TemplateDetect: General Status (2): hr %x, dwErrorCode %" PRIu32,
                    static_cast<uint32_t>(E_FAIL), *error_code);
          // By now the device has been recorded as able to detect templates, or has just said so,
          // which makes "not supported" a contradiction worth its own line.
          if (status == CINDRAL_NOT_SUPPORTED)
            LogPrintf(log, kLogGeneral, "TemplateDetect: Problem This should not occur: pdwErrorCode: %" PRIu32,
                      status);
          return WithProblemLine(log, "TemplateDetect", MapOrbToFennoError(status, error_code), error_code);
        }

        LogPrintf(log, kLogGeneral, "TemplateDetect: Calling GetTMAOrientation returned %" PRId32, orientation);
        HRESULT result = S_OK;
        // The template number is the orientation less one, so an orientation of 2 would give
        // template 1. The numeric values of the two constants therefore matter: changing one
        // changes the number the host receives.
        if (orientation == TMA_FILM || orientation == TMA_SLIDE) {
          *pwTemplate = static_cast<uint16_t>(orientation - 1);
        } else {
          *error_code = TERR_SCANNER_COMMUNICATION_FAILED;
          // A matching row replaces the general code, so TMA_UNPLUGGED ends as TERR_UNPLUGGED.
          // When no row matches, TERR_SCANNER_COMMUNICATION_FAILED stands.
          for (const OrientationRefusal& refusal : kOrientationRefusals)
            if (refusal.orientation == orientation) *error_code = refusal.terr;
          result = E_FAIL;
        }
        // Reached for a detected template and for a refused orientation alike; the failures of
        // device calls have returned earlier with their own lines.
        LogPrintf(log, kLogGeneral, "TemplateDetect:Detected Template #: %d pdwErrorCode %" PRId32 " ",
                  static_cast<int>(*pwTemplate), static_cast<int32_t>(*error_code));
        return result;
      });
}
