// The module through its exports: class object, QueryInterface identity,
// aggregation, unloading, and what the library exports.
#include "loaded_module.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr GUID kOtherClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

const std::array<const IID*, 13> kInterfaces = {
    &IID_IScanner, &IID_IADF, &IID_IADF2, &IID_IADF3, &IID_ICompression, &IID_IHWProperty, &IID_IControlPanel,
    &IID_IReserve, &IID_ISPF, &IID_IXPA, &IID_IXPA2, &IID_IXPA3, &IID_IResolution,
};

TEST_F(ModuleTest, ClassObjectOnlyForTheScannerClass) {
  struct Row {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT result;
  } rows[] = {
      {"factory", &CLSID_scanner, &IID_IClassFactory, S_OK},
      {"unknown", &CLSID_scanner, &IID_IUnknown, S_OK},
      {"not a factory interface", &CLSID_scanner, &IID_IScanner, E_NOINTERFACE},
      {"other class", &kOtherClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"an IID as class", &IID_IScanner, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(module_.DllGetClassObject(*row.clsid, *row.iid, &object), row.result);
    if (row.result == S_OK) {
      ASSERT_NE(object, nullptr);
      static_cast<IUnknown*>(object)->Release();
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  EXPECT_EQ(module_.DllGetClassObject(CLSID_scanner, IID_IClassFactory, nullptr), E_POINTER);

  // One cached factory per process.
  IClassFactory* first = module_.Factory();
  IClassFactory* second = module_.Factory();
  EXPECT_EQ(first, second);
  first->Release();
  second->Release();
}

TEST_F(ModuleTest, EveryFactoryPointerHandedOutHoldsAReference) {
  IClassFactory* factory = module_.Factory();
  ASSERT_NE(factory, nullptr);
  const ULONG start = factory->AddRef();
  for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
    void* again = nullptr;
    ASSERT_EQ(factory->QueryInterface(*iid, &again), S_OK);
    EXPECT_EQ(again, factory);
  }
  void* through_module = nullptr;
  ASSERT_EQ(module_.DllGetClassObject(CLSID_scanner, IID_IClassFactory, &through_module), S_OK);
  // Two interface queries and the class-object request each added one.
  EXPECT_EQ(factory->AddRef(), start + 4);
  for (int i = 0; i < 5; ++i) factory->Release();
  EXPECT_EQ(factory->AddRef(), start) << "every pointer given back";
  factory->Release();
  factory->Release();
}

TEST_F(ModuleTest, QueryInterfaceKeepsComIdentity) {
  IUnknown* unknown = module_.Create<IUnknown>(IID_IUnknown);
  ASSERT_NE(unknown, nullptr);
  std::array<void*, 13> pointers{};
  for (size_t i = 0; i < kInterfaces.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(unknown->QueryInterface(*kInterfaces[i], &pointers[i]), S_OK);
    IUnknown* itf = static_cast<IUnknown*>(pointers[i]);
    // Every interface leads back to the same unknown, and to every other one.
    void* back = nullptr;
    ASSERT_EQ(itf->QueryInterface(IID_IUnknown, &back), S_OK);
    EXPECT_EQ(back, unknown);
    static_cast<IUnknown*>(back)->Release();
    for (size_t j = 0; j < kInterfaces.size(); ++j) {
      void* other = nullptr;
      ASSERT_EQ(itf->QueryInterface(*kInterfaces[j], &other), S_OK);
      void* direct = nullptr;
      unknown->QueryInterface(*kInterfaces[j], &direct);
      EXPECT_EQ(other, direct) << j;
      static_cast<IUnknown*>(other)->Release();
      static_cast<IUnknown*>(direct)->Release();
    }
  }
  // IADF, IADF2, IADF3 share one pointer; so do IXPA, IXPA2, IXPA3; the rest differ.
  EXPECT_EQ(pointers[1], pointers[2]);
  EXPECT_EQ(pointers[2], pointers[3]);
  EXPECT_EQ(pointers[9], pointers[10]);
  EXPECT_EQ(pointers[10], pointers[11]);
  std::set<void*> distinct(pointers.begin(), pointers.end());
  EXPECT_EQ(distinct.size(), 9u);

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(unknown->QueryInterface(IID_IScanner, nullptr), E_POINTER);

  for (void* pointer : pointers) static_cast<IUnknown*>(pointer)->Release();
  EXPECT_EQ(module_.DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(unknown->Release(), 0u);
  EXPECT_EQ(module_.DllCanUnloadNow(), S_OK);
}

// An object that aggregates the scanner: it answers IUnknown itself and hands
// every other request to the scanner's inner unknown.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }

  std::atomic<ULONG> count{1};
  IUnknown* inner = nullptr;
};

TEST_F(ModuleTest, AggregatesUnderAnOuterUnknown) {
  IClassFactory* factory = module_.Factory();
  Outer outer;
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IScanner, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  factory->Release();
  EXPECT_EQ(outer.count, 1u);  // the inner unknown counts on its own

  IScanner* scanner = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IScanner, reinterpret_cast<void**>(&scanner)), S_OK);
  EXPECT_EQ(outer.count, 2u);  // the interface counts on the outer object
  void* identity = nullptr;
  ASSERT_EQ(scanner->QueryInterface(IID_IUnknown, &identity), S_OK);
  EXPECT_EQ(identity, &outer);
  EXPECT_EQ(outer.count, 3u);
  void* adf = nullptr;
  ASSERT_EQ(scanner->QueryInterface(IID_IADF2, &adf), S_OK);  // through the outer
  EXPECT_EQ(outer.count, 4u);
  void* inner_identity = nullptr;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IUnknown, &inner_identity), S_OK);
  EXPECT_EQ(inner_identity, outer.inner);
  outer.inner->Release();

  // The aggregated object works.
  uint32_t handle = 0, error = 9;
  EXPECT_EQ(scanner->OpenScannerSession(nullptr, 1, &handle, &error), S_OK);
  EXPECT_EQ(scanner->CloseScannerSession(handle, &error), S_OK);

  static_cast<IUnknown*>(adf)->Release();
  static_cast<IUnknown*>(identity)->Release();
  scanner->Release();
  EXPECT_EQ(outer.count, 1u);
  EXPECT_EQ(module_.DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(module_.DllCanUnloadNow(), S_OK);
}

TEST_F(ModuleTest, CanUnloadCountsObjectsAndServerLocksButNotSessions) {
  EXPECT_EQ(module_.DllCanUnloadNow(), S_OK);
  IScanner* scanner = module_.Create<IScanner>(IID_IScanner);
  ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(module_.DllCanUnloadNow(), S_FALSE);
  uint32_t handle = 0, error = 0;
  ASSERT_EQ(scanner->OpenScannerSession(nullptr, 1, &handle, &error), S_OK);
  scanner->Release();
  EXPECT_EQ(module_.DllCanUnloadNow(), S_OK);  // the session stays open

  // The session outlived its object: another object closes it.
  IScanner* other = module_.Create<IScanner>(IID_IScanner);
  EXPECT_EQ(other->CloseScannerSession(handle, &error), S_OK);
  other->Release();

  IClassFactory* factory = module_.Factory();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(module_.DllCanUnloadNow(), S_FALSE);
  factory = module_.Factory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(module_.DllCanUnloadNow(), S_OK);
}

TEST(ModuleLoading, LoadsAgainAfterUnloading) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ScanlinkModule module;
    ASSERT_TRUE(module.Loaded());
    IScanner* scanner = module.Create<IScanner>(IID_IScanner);
    ASSERT_NE(scanner, nullptr);
    scanner->Release();
    EXPECT_EQ(module.DllCanUnloadNow(), S_OK);
  }
}

TEST(ModuleExports, OnlyTheFourEntryPointsAndTaskMemory) {
  std::string command = std::string("nm -D --defined-only ") + SCANLINK_MODULE_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], type[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_EQ(names, (std::set<std::string>{"CoTaskMemAlloc", "CoTaskMemFree", "DllCanUnloadNow", "DllGetClassObject",
                                          "DllRegisterServer", "DllUnregisterServer"}));
}

}  // namespace
