// The global interface table: one per process, never destroyed. It keeps a
// reference to each registered interface until the cookie is revoked and
// hands the interface to any thread that presents the cookie.
#include "com_global_table.h"

#include "com_cookie_table.h"

namespace platform {
namespace {

struct GlobalRegistration {
  explicit GlobalRegistration(IUnknown* object) : object(object) {}
  HeldReference object;
};

class GlobalInterfaceTable final : public IGlobalInterfaceTable {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IGlobalInterfaceTable) return E_NOINTERFACE;
    *ppv = static_cast<IGlobalInterfaceTable*>(this);
    return S_OK;
  }
  // The table lives as long as the process: counts mean nothing.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override {
    if (!cookie) return E_INVALIDARG;
    *cookie = 0;
    if (!object) return E_INVALIDARG;
    // Keep the interface that was named, so the object must offer it.
    IUnknown* named = nullptr;
    HRESULT hr = object->QueryInterface(riid, reinterpret_cast<void**>(&named));
    if (FAILED(hr)) return hr;
    if (!named) return E_NOINTERFACE;
    auto entry = MakeEntry<GlobalRegistration>(named);
    named->Release();
    if (!entry) return E_OUTOFMEMORY;
    *cookie = table_.Add(entry);
    return *cookie ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
    return table_.Remove(cookie) ? S_OK : E_INVALIDARG;
  }

  HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    auto entry = table_.Find(cookie);
    if (!entry) return E_INVALIDARG;
    return entry->object.get()->QueryInterface(riid, ppv);
  }

 private:
  CookieTable<GlobalRegistration> table_;
};

}  // namespace

HRESULT QueryGlobalInterfaceTable(REFIID riid, void** ppv) {
  static auto* table = new GlobalInterfaceTable;
  return table->QueryInterface(riid, ppv);
}

}  // namespace platform
