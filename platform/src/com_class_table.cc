// The in-process class table behind CoCreateInstance. Class objects come only
// from CoRegisterClassObject; nothing is loaded from a registry entry.
#include "com_cookie_table.h"
#include "com_global_table.h"

namespace platform {
namespace {

struct ClassRegistration {
  ClassRegistration(REFCLSID clsid, DWORD context, IUnknown* object)
      : clsid(clsid), context(context), object(object) {}
  CLSID clsid;
  DWORD context;
  HeldReference object;
};

// Never destroyed: a class object still registered at exit is not released
// into code that may already be unloaded.
CookieTable<ClassRegistration>& Classes() {
  static auto* table = new CookieTable<ClassRegistration>;
  return *table;
}

// Classes every process has without registering them.
struct BuiltinClass {
  const CLSID* clsid;
  HRESULT (*query)(REFIID riid, void** ppv);
};
constexpr BuiltinClass kBuiltinClasses[] = {
    {&CLSID_StdGlobalInterfaceTable, QueryGlobalInterfaceTable},
};

}  // namespace
}  // namespace platform

using platform::Classes;

HRESULT CoInitialize(void*) { return S_OK; }
HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* class_object, DWORD context, DWORD,
                              DWORD* cookie) {
  if (!cookie) return E_INVALIDARG;
  *cookie = 0;
  if (!class_object) return E_INVALIDARG;
  auto entry = platform::MakeEntry<platform::ClassRegistration>(rclsid, context, class_object);
  if (!entry) return E_OUTOFMEMORY;
  *cookie = Classes().Add(entry);
  return *cookie ? S_OK : E_OUTOFMEMORY;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  return Classes().Remove(cookie) ? S_OK : CO_E_OBJNOTREG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const auto& builtin : platform::kBuiltinClasses) {
    if (*builtin.clsid != rclsid) continue;
    if (outer) return CLASS_E_NOAGGREGATION;
    return builtin.query(riid, ppv);
  }
  auto entry = Classes().FindNewest([&](DWORD, const platform::ClassRegistration& c) {
    return c.clsid == rclsid && (c.context & context) != 0;
  });
  if (!entry) return REGDB_E_CLASSNOTREG;

  IClassFactory* factory = nullptr;
  HRESULT hr = entry->object.get()->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}
