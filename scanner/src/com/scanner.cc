/*
 * Creates and destroys the scanner COM object and turns failed device calls into results. The
 * interface map sits in the class info that the constructor hands to ComObject, and the three IADF
 * ids share one interface pointer, as do the three IXPA ids. What the constructor takes, the
 * module lock and a counted reference to the log settings, the destructor gives back. Device
 * methods pass their status through DeviceResult, which logs a failure and lets the shared mapping
 * choose the final HRESULT and code.
 */
#include "com/scanner.h"

#include "module/module.h"
#include "module/result_codes.h"
#include "log/trace.h"

#include "scanlink/results.h"

#include <cinttypes>
#include <new>

namespace {

using platform::ComInterface;

// The interface map, in the order QueryInterface tests it.
constexpr platform::ComInterfaceEntry kInterfaceMap[] = {
    ComInterface<IScanner, CScanner>(IID_IScanner),
    ComInterface<IADF3, CScanner>(IID_IADF),
    ComInterface<IADF3, CScanner>(IID_IADF2),
    ComInterface<IADF3, CScanner>(IID_IADF3),
    ComInterface<ICompression, CScanner>(IID_ICompression),
    ComInterface<IHWProperty, CScanner>(IID_IHWProperty),
    ComInterface<IControlPanel, CScanner>(IID_IControlPanel),
    ComInterface<IReserve, CScanner>(IID_IReserve),
    ComInterface<ISPF, CScanner>(IID_ISPF),
    ComInterface<IXPA3, CScanner>(IID_IXPA),
    ComInterface<IXPA3, CScanner>(IID_IXPA2),
    ComInterface<IXPA3, CScanner>(IID_IXPA3),
    ComInterface<IResolution, CScanner>(IID_IResolution),
};

const platform::ComClassInfo kScannerClass = {"CScanner", kInterfaceMap, TraceComEvent};

}  // namespace

HRESULT CScanner::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return platform::CreateComObject<CScanner>(outer, riid, ppv);
}

CScanner::CScanner(IUnknown* outer) : ComObject(outer, kScannerClass) {
  ModuleLock();
  log_settings_ = GetLogSettings(CLSID_scanner);
  // An exception leaving a constructor skips the destructor, and with it the ModuleUnlock that
  // balances the lock above; nothrow leaves log_ null instead.
  log_.reset(new (std::nothrow) CLog);
  LogPrintf(log_.get(), kLogCalls, "zembrix::Constructor entry");
  default_device_name_ = "VT_SCL";
  EnsureBrokerStarted();
  LogPrintf(log_.get(), kLogCalls, "zembrix::Constructor exit");
}

CScanner::~CScanner() {
  LogPrintf(log_.get(), kLogCalls, "zembrix::Destructor");
  log_.reset();
  // Only the count goes: logs still attached (a session's lock, the trace
  // log) keep the settings they use.
  if (log_settings_ != nullptr) ReleaseLogSettings();
  log_settings_.reset();
  ModuleUnlock();
}

HRESULT CScanner::MapOrbToFennoError(CINDRAL_STATUS status, uint32_t* pdwErrorCode) {
  // The leading :: is needed because the member of the same name hides the free function.
  return ::MapOrbToFennoError(log_.get(), status, pdwErrorCode);
}

HRESULT CScanner::DeviceResult(const char* method, CINDRAL_STATUS status, uint32_t* pdwErrorCode,
                               const GeneralStatusLine& line) {
  // Success returns before the error code is touched, so the caller's value stays.
  if (status == CINDRAL_SUCCESS) return S_OK;
  *pdwErrorCode = TERR_SCANNER_COMMUNICATION_FAILED;
  // The line shows the provisional pair, E_FAIL (80004005) with the communication code, because
  // the mapping below runs afterwards; the caller may receive other values than those logged.
  LogPrintf(log_.get(), line.level, "%s: %s: hr %x, dwErrorCode %" PRIu32, method, line.label,
            static_cast<uint32_t>(E_FAIL), *pdwErrorCode);
  return MapOrbToFennoError(status, pdwErrorCode);
}
