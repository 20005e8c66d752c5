// The module's entry: load and unload work, the four exports of a COM
// in-process server, and the task memory a host frees what a method handed
// it with. Everything else in the library is hidden.
#include "module/module.h"

#include "scanlink/exports.h"

#define SCANLINK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

__attribute__((constructor)) void OnLoad() { ModuleAttach(); }
__attribute__((destructor)) void OnUnload() { ModuleDetach(); }

}  // namespace

SCANLINK_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return ModuleGetClassObject(rclsid, riid, ppv);
}

SCANLINK_EXPORT HRESULT DllCanUnloadNow() { return ModuleCanUnloadNow(); }

SCANLINK_EXPORT HRESULT DllRegisterServer() { return ModuleRegisterServer(); }

SCANLINK_EXPORT HRESULT DllUnregisterServer() { return ModuleUnregisterServer(); }

SCANLINK_EXPORT void* CoTaskMemAlloc(std::size_t bytes) { return platform::TaskMemAlloc(bytes); }

SCANLINK_EXPORT void CoTaskMemFree(void* block) { platform::TaskMemFree(block); }
