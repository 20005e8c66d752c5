/*
 * Gives CScanner its COM identity: a constant interface map, a factory, and a constructor and
 * destructor that keep the module locked for the object's whole life. The older IADF and IXPA ids
 * lead to the same IADF3 and IXPA3 interfaces as the newest ones.
 */
#include "scanner.h"

#include "module.h"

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

// Handed to the ComObject base by the constructor, so an interface missing from the map is not
// offered by this class.
const platform::ComClassInfo kScannerClass = {"CScanner", kInterfaceMap};

}  // namespace

HRESULT CScanner::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return platform::CreateComObject<CScanner>(outer, riid, ppv);
}

CScanner::CScanner(IUnknown* outer) : ComObject(outer, kScannerClass) {
  ModuleLock();
  log_settings_ = GetLogSettings(CLSID_scanner);
  log_ = new (std::nothrow) CLog;
  LogPrintf(log_, 2, "zembrix::Constructor entry");
  default_device_name_ = "VT_SCL";
  // Runs for each new object, so the call has to bear being repeated.
  EnsureBrokerStarted();
  LogPrintf(log_, 2, "zembrix::Constructor exit");
}

// Undoes the constructor's steps with ModuleUnlock last, so the module still counts as in use
// while the rest is torn down.
CScanner::~CScanner() {
  LogPrintf(log_, 2, "zembrix::Destructor");
  delete log_;
  // Settings are given back only if the constructor got them.
  if (log_settings_ != nullptr) ReleaseLogSettings();
  ModuleUnlock();
}
