// Aggregatable COM objects. A separate, non-delegating inner unknown owns the
// reference count and answers QueryInterface from the class's table of
// {IID, interface}; every interface the class implements forwards its IUnknown
// calls to the controlling unknown, which is the outer object when aggregated
// and the inner unknown otherwise.
//
//   class CThing : public platform::ComObject<IThing, IOther> {
//    public:
//     explicit CThing(IUnknown* outer) : ComObject(outer, kThingClass) {}
//   };
//   const platform::ComInterfaceEntry kThingInterfaces[] = {
//       platform::ComInterface<IThing, CThing>(IID_IThing), ...};
//   const platform::ComClassInfo kThingClass = {"CThing", kThingInterfaces};
//   ... CreateInstance(outer, riid, ppv) { return platform::CreateComObject<CThing>(outer, riid, ppv); }
#pragma once
#include "platform/com.h"

#include <atomic>
#include <new>
#include <span>
#include <utility>

namespace platform {

class ComObjectRoot;

// One row of a class's interface table: the IID and how to reach that
// interface from the object. Several IIDs may name the same interface (a
// derived interface answers for its bases).
struct ComInterfaceEntry {
  const IID* iid;
  IUnknown* (*get)(ComObjectRoot* object);
};

template <class Interface, class Object>
constexpr ComInterfaceEntry ComInterface(const IID& iid) {
  return {&iid, [](ComObjectRoot* object) -> IUnknown* {
            return static_cast<Interface*>(static_cast<Object*>(object));
          }};
}

enum class ComEvent { kAddRef, kRelease, kNoInterface };

// Called after AddRef and Release with the new count (the object may already
// be gone: use its address only to name it), and for an IID the table lacks.
using ComEventHook = void (*)(const char* class_name, const void* object, ComEvent event, ULONG count,
                              const IID* iid);

// Static description of a class: a name for traces, its interface table in
// the order QueryInterface tests it, and an optional trace hook.
struct ComClassInfo {
  const char* name;
  std::span<const ComInterfaceEntry> interfaces;
  ComEventHook on_event = nullptr;
};

class ComObjectRoot {
 public:
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  // The non-delegating unknown: what an aggregating outer object keeps.
  IUnknown* InnerUnknown() { return &inner_; }
  // Where the interfaces' IUnknown calls go.
  IUnknown* ControllingUnknown() const { return outer_; }

 protected:
  // A null `outer` makes the object its own controlling unknown. The count
  // starts at 1, owned by the creator through the inner unknown.
  ComObjectRoot(IUnknown* outer, const ComClassInfo& info);
  virtual ~ComObjectRoot() = default;

 private:
  struct Inner final : IUnknown {
    explicit Inner(ComObjectRoot* root) : root(root) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    ComObjectRoot* root;
  };

  Inner inner_;
  std::atomic<ULONG> count_{1};
  IUnknown* outer_;
  const ComClassInfo& info_;
};

// The base of a concrete class: derives from its interfaces and routes their
// IUnknown slots to the controlling unknown.
template <class... Interfaces>
class ComObject : public ComObjectRoot, public Interfaces... {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return ControllingUnknown()->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ControllingUnknown()->AddRef(); }
  ULONG Release() override { return ControllingUnknown()->Release(); }

 protected:
  using ComObjectRoot::ComObjectRoot;
};

// IClassFactory::CreateInstance for `Object` (constructed as Object(outer,
// args...)): checks the out pointer and clears it, refuses aggregation unless
// IID_IUnknown is asked for, and hands out `riid` or nothing.
template <class Object, class... Args>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  Object* object = new (std::nothrow) Object(outer, std::forward<Args>(args)...);
  if (!object) return E_OUTOFMEMORY;
  IUnknown* inner = object->InnerUnknown();
  HRESULT hr = inner->QueryInterface(riid, ppv);
  inner->Release();
  return hr;
}

}  // namespace platform
