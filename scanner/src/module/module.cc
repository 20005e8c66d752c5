#include "module/module.h"

#include "device/broker_start.h"
#include "module/registration.h"
#include "com/scanner.h"
#include "session/session.h"

#include "scanlink/interfaces.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<int32_t> lock_count{0};
std::atomic<uint8_t> broker_started{0};
// Constant-initialised with nothing to destroy, so unload can always use it.
std::mutex broker_start_lock;

// The cached class factory: one per process, kept alive by the module, so its
// own references neither free it nor count as locks.
class ClassFactory final : public IClassFactory {
 public:
  constexpr ClassFactory() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();  // the caller releases what it was given
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return references_ > 1 ? --references_ : 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CScanner::CreateInstance(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      ModuleLock();
    } else {
      ModuleUnlock();
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

// Built before any code runs and never torn down.
constinit ClassFactory factory;

}  // namespace

void ModuleAttach() {
  // Nothing is opened at load: no broker, no registry.
}

void ModuleDetach() {
  {
    std::lock_guard<std::mutex> hold(broker_start_lock);
    if (broker_started.load() != 0) {
      ShutdownObjectRequestBroker();
      broker_started.store(0);
    }
  }
  // Sessions the host left open stay, as they would in a process that ends.
  ReleaseSessionMapIfEmpty();
}

HRESULT ModuleGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(rclsid, CLSID_scanner)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

HRESULT ModuleCanUnloadNow() { return lock_count.load() == 0 ? S_OK : S_FALSE; }

HRESULT ModuleRegisterServer() { return RegisterScannerServer(); }
HRESULT ModuleUnregisterServer() { return UnregisterScannerServer(); }

void ModuleLock() { ++lock_count; }

void ModuleUnlock() {
  // An unlock without a lock is the host's mistake; the count stays at 0.
  int32_t count = lock_count.load();
  while (count > 0 && !lock_count.compare_exchange_weak(count, count - 1)) {
  }
}

int32_t ModuleLockCount() { return lock_count.load(); }

void EnsureBrokerStarted() {
  std::lock_guard<std::mutex> hold(broker_start_lock);
  if (broker_started.load() != 0) return;
  StartObjectRequestBroker();
  broker_started.store(1);
}

bool BrokerStarted() { return broker_started.load() != 0; }
