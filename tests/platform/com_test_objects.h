// A small aggregatable test class with two interfaces, a class factory for it
// and an outer object that aggregates it.
#pragma once
#include "platform/com_object.h"

#include <atomic>
#include <thread>
#include <vector>

struct ICounter : IUnknown {
  virtual ULONG Value() = 0;
  virtual void Add(ULONG n) = 0;
};

struct INamed : IUnknown {
  virtual const char* Name() = 0;
};

inline constexpr IID IID_ICounter = {0x3F2C9A10, 0x51B7, 0x4C0E, {0x9A, 0x11, 0x2E, 0x67, 0x0B, 0xD4, 0x81, 0x01}};
inline constexpr IID IID_INamed = {0x3F2C9A10, 0x51B7, 0x4C0E, {0x9A, 0x11, 0x2E, 0x67, 0x0B, 0xD4, 0x81, 0x02}};
inline constexpr IID IID_IAbsent = {0x3F2C9A10, 0x51B7, 0x4C0E, {0x9A, 0x11, 0x2E, 0x67, 0x0B, 0xD4, 0x81, 0x03}};
inline constexpr CLSID CLSID_TestCounter = {0x3F2C9A10, 0x51B7, 0x4C0E, {0x9A, 0x11, 0x2E, 0x67, 0x0B, 0xD4, 0x81, 0x10}};

// Objects alive right now, so a test can see that the last Release freed one.
inline std::atomic<int> g_live_counters{0};

class CTestCounter : public platform::ComObject<ICounter, INamed> {
 public:
  explicit CTestCounter(IUnknown* outer);
  ~CTestCounter() override { --g_live_counters; }

  ULONG Value() override { return value_; }
  void Add(ULONG n) override { value_ += n; }
  const char* Name() override { return "counter"; }

  // Where the events of every CTestCounter go; null for none.
  static inline platform::ComEventHook hook = nullptr;

 private:
  std::atomic<ULONG> value_{0};
};

inline void ForwardEvent(const char* name, const void* object, platform::ComEvent event, ULONG count,
                         const IID* iid) {
  if (CTestCounter::hook) CTestCounter::hook(name, object, event, count, iid);
}

inline const platform::ComInterfaceEntry kTestCounterInterfaces[] = {
    platform::ComInterface<ICounter, CTestCounter>(IID_ICounter),
    platform::ComInterface<INamed, CTestCounter>(IID_INamed),
};
inline const platform::ComClassInfo kTestCounterClass = {"CTestCounter", kTestCounterInterfaces, ForwardEvent};

inline CTestCounter::CTestCounter(IUnknown* outer) : ComObject(outer, kTestCounterClass) { ++g_live_counters; }

// A class object that lives on the test's stack; its count shows the
// references others hold.
class CTestCounterFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override { return --count; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return platform::CreateComObject<CTestCounter>(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  std::atomic<ULONG> count{1};
};

// Aggregates a CTestCounter: answers IUnknown itself and hands every other
// IID to the inner object. Frees itself (and the inner) at count 0.
class COuter final : public IUnknown {
 public:
  static COuter* Create() {
    auto* outer = new COuter;
    if (FAILED(platform::CreateComObject<CTestCounter>(outer, IID_IUnknown, reinterpret_cast<void**>(&outer->inner)))) {
      delete outer;
      return nullptr;
    }
    return outer;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
      AddRef();
      *ppv = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++count; }
  ULONG Release() override {
    ULONG n = --count;
    if (n == 0) {
      inner->Release();
      delete this;
    }
    return n;
  }

  std::atomic<ULONG> count{1};
  IUnknown* inner = nullptr;
};

// QueryInterface into a typed pointer, for brevity.
template <class T>
HRESULT Query(IUnknown* from, REFIID riid, T** out) {
  return from->QueryInterface(riid, reinterpret_cast<void**>(out));
}

// Four threads fetch a counter through `fetch(&out)` and use it, over and
// over, while `churn` runs on the calling thread.
template <class Fetch, class Churn>
void RaceFetchesAgainst(Fetch fetch, Churn churn) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> users;
  for (int t = 0; t < 4; ++t) {
    users.emplace_back([&] {
      while (!stop) {
        ICounter* counter = nullptr;
        if (SUCCEEDED(fetch(reinterpret_cast<void**>(&counter)))) {
          counter->Add(1);
          counter->Release();
        }
      }
    });
  }
  churn();
  stop = true;
  for (auto& user : users) user.join();
}
