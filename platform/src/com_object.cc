// The inner, non-delegating unknown of aggregatable objects.
#include "platform/com_object.h"

namespace platform {

ComObjectRoot::ComObjectRoot(IUnknown* outer, const ComClassInfo& info)
    : inner_(this), outer_(outer ? outer : &inner_), info_(info) {}

HRESULT ComObjectRoot::Inner::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown) {
    AddRef();
    *ppv = static_cast<IUnknown*>(this);
    return S_OK;
  }
  for (const ComInterfaceEntry& entry : root->info_.interfaces) {
    if (*entry.iid != riid) continue;
    IUnknown* found = entry.get(root);
    // Through the interface, so an aggregated object's count is the outer's.
    found->AddRef();
    *ppv = found;
    return S_OK;
  }
  if (root->info_.on_event) root->info_.on_event(root->info_.name, root, ComEvent::kNoInterface, 0, &riid);
  return E_NOINTERFACE;
}

ULONG ComObjectRoot::Inner::AddRef() {
  ULONG count = root->count_.fetch_add(1, std::memory_order_relaxed) + 1;
  if (root->info_.on_event) root->info_.on_event(root->info_.name, root, ComEvent::kAddRef, count, nullptr);
  return count;
}

ULONG ComObjectRoot::Inner::Release() {
  // Once the count drops, another thread may free the object: read what the
  // trace needs first.
  ComObjectRoot* object = root;
  const ComClassInfo& info = object->info_;
  ULONG count = object->count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (info.on_event) info.on_event(info.name, object, ComEvent::kRelease, count, nullptr);
  if (count == 0) delete object;
  return count;
}

}  // namespace platform
