// libscanlink.so loaded with dlopen and reached through its four exports
// only, as a host reaches it.
#pragma once
#include "scanlink/interfaces.h"
#include "scanlink/results.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

struct ScanlinkModule {
  using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
  using NoArgumentsFn = HRESULT (*)();

  ScanlinkModule() {
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps the
    // module's symbols out of the lookup of libraries loaded afterwards.
    handle = dlopen(SCANLINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    // The four pointers stay null, which Loaded() reports.
    if (handle == nullptr) return;
    DllGetClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    DllCanUnloadNow = reinterpret_cast<NoArgumentsFn>(dlsym(handle, "DllCanUnloadNow"));
    DllRegisterServer = reinterpret_cast<NoArgumentsFn>(dlsym(handle, "DllRegisterServer"));
    DllUnregisterServer = reinterpret_cast<NoArgumentsFn>(dlsym(handle, "DllUnregisterServer"));
  }
  // Objects obtained from the module must be released before this, since their code may be
  // unmapped with it.
  ~ScanlinkModule() {
    if (handle != nullptr) dlclose(handle);
  }
  // A copy would close the same handle a second time.
  ScanlinkModule(const ScanlinkModule&) = delete;
  ScanlinkModule& operator=(const ScanlinkModule&) = delete;

  bool Loaded() const {
    return handle != nullptr && DllGetClassObject && DllCanUnloadNow && DllRegisterServer && DllUnregisterServer;
  }

  // The caller owns the returned reference and must release it. A failure is recorded without
  // ending the test, so callers check for null.
  IClassFactory* Factory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    return factory;
  }

  // A new scanner object's `Interface`.
  template <typename Interface>
  Interface* Create(REFIID iid) {
    IClassFactory* factory = Factory();
    Interface* object = nullptr;
    if (factory != nullptr) {
      EXPECT_EQ(factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)), S_OK);
      // The factory is needed only for the creation; the object carries its own reference, which
      // passes to the caller.
      factory->Release();
    }
    return object;
  }

  void* handle = nullptr;
  GetClassObjectFn DllGetClassObject = nullptr;
  NoArgumentsFn DllCanUnloadNow = nullptr;
  NoArgumentsFn DllRegisterServer = nullptr;
  NoArgumentsFn DllUnregisterServer = nullptr;
};

class ModuleTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, so tests may call the exports unchecked.
  void SetUp() override { ASSERT_TRUE(module_.Loaded()) << dlerror(); }
  ScanlinkModule module_;
};
