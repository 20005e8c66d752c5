// Opening, closing and configuring pipelines. Handles are checked against a
// table of live pipelines before they are touched, so a stale or doubled
// ipClose is refused instead of reading freed memory.
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "pipeline/pipeline_block.h"
#include "xforms.h"

namespace imaging {
namespace {

struct LiveTable {
  std::mutex mutex;
  std::set<IpPipeline*> pipelines;
};

// Never destroyed, since handles may outlive statics; kept in static storage,
// not on the heap, so that unloading the library leaves no block behind (the
// set holds nodes only while pipelines are open).
LiveTable& live_table() {
  // Only a pointer is static here, so no destructor is registered for the table. The alignas is
  // needed because a plain byte array guarantees no more than byte alignment.
  alignas(LiveTable) static unsigned char storage[sizeof(LiveTable)];
  static LiveTable* const table = new (storage) LiveTable;
  return *table;
}

void forget(IpPipeline* p) {
  LiveTable& t = live_table();
  std::lock_guard lock(t.mutex);
  t.pipelines.erase(p);
}

bool valid_index(const IpPipeline* p, int32_t index) { return index >= 0 && index < p->count; }

}  // namespace

// The set is searched by pointer value, so `magic` is read only at an address known to be
// registered. The lock covers just this lookup: callers must not let ipClose overlap another call
// on the same handle.
IpPipeline* LivePipeline(IP_HANDLE handle) {
  LiveTable& t = live_table();
  std::lock_guard lock(t.mutex);
  if (handle == nullptr || t.pipelines.count(handle) == 0) return nullptr;
  return handle->magic == kPipelineMagic ? handle : nullptr;
}

// The kept bytes are copied before `data` is replaced, since the move frees the old block that
// `from` may point into. A new_capacity of 1000 allocates 1012 zeroed bytes but records 1000, so
// the slack never counts as room. Widening to size_t keeps the sum from wrapping at 32 bits.
bool Buffer::Resize(uint32_t new_capacity, const BYTE* from, uint32_t keep) {
  if (keep > new_capacity) return false;
  std::unique_ptr<BYTE[]> fresh(new (std::nothrow) BYTE[size_t{new_capacity} + kBufferSlack]());
  if (!fresh) return false;
  if (keep > 0) std::memmove(fresh.get(), from, keep);
  data = std::move(fresh);
  capacity = new_capacity;
  return true;
}
}  // namespace imaging

using namespace imaging;

// Only records the configuration. Transform instances are created later, when ipConvert first
// steps each slot.
WORD ipOpen(int32_t nXforms, const IpXformRecord* pXforms, int32_t nClientData, IP_HANDLE* phPipeline) {
  if (nXforms < 1 || nXforms > kMaxXforms || pXforms == nullptr || phPipeline == nullptr || nClientData < 0)
    return IP_FATAL_ERROR;
  auto* p = new (std::nothrow) IpPipeline;
  if (p == nullptr) return IP_FATAL_ERROR;
  if (nClientData > 0) {
    p->client_data.reset(new (std::nothrow) BYTE[static_cast<size_t>(nClientData)]);
    if (!p->client_data) {
      delete p;
      return IP_FATAL_ERROR;
    }
  }
  p->count = static_cast<uint16_t>(nXforms);
  {
    // Registered only after the allocations that can return early, so those paths need just a
    // delete.
    LiveTable& t = live_table();
    std::lock_guard lock(t.mutex);
    t.pipelines.insert(p);
  }
  *phPipeline = p;  // stored before the slots: a failed open is still closed by the caller
  for (int i = 0; i < nXforms; ++i) {
    const IpXformRecord& r = pXforms[i];
    IpXformSlot& s = p->slots[static_cast<size_t>(i)];
    // A caller's own function table wins; iBuiltin is looked at only when pFuncs is null.
    s.funcs = r.pFuncs != nullptr ? r.pFuncs : BuiltinXform(r.iBuiltin);
    s.input_peek = r.pfnInputPeek;
    s.output_peek = r.pfnOutputPeek;
    s.peek_context = r.pPeekContext;
    std::memcpy(s.args, r.aArg, sizeof s.args);
    std::memcpy(s.arg_data, r.aArgData, sizeof s.arg_data);
    // This slot and the later ones keep null funcs, which ipConvert checks for before running
    // anything.
    if (s.funcs == nullptr) return IP_FATAL_ERROR;
  }
  return IP_DONE;
}

WORD ipClose(IP_HANDLE hPipeline) {
  IpPipeline* p = LivePipeline(hPipeline);
  if (p == nullptr) return IP_FATAL_ERROR;
  // Unregistered before the teardown, so a repeated close finds no entry and returns an error.
  forget(p);
  for (int i = 0; i < p->count; ++i) {
    IpXformSlot& s = p->slots[static_cast<size_t>(i)];
    // A slot that was never stepped has no instance to close.
    if (s.instance != nullptr && s.funcs != nullptr) s.funcs->close(s.instance);
    s.instance = nullptr;
  }
  p->magic = 0;
  delete p;
  return IP_DONE;
}

WORD ipSetInputTraits(IP_HANDLE hPipeline, const IpTraits* pTraits) {
  IpPipeline* p = LivePipeline(hPipeline);
  if (p == nullptr || pTraits == nullptr) return IP_FATAL_ERROR;
  IpXformSlot& first = p->slots[0];
  if (first.state != SlotState::kNotOpened) return IP_FATAL_ERROR;
  first.input_traits = *pTraits;
  // Whole dots per inch are taken as such and moved into 16.16.
  for (int32_t* res : {&first.input_traits.lXResolution, &first.input_traits.lYResolution})
    if (*res < 0x10000) *res = static_cast<int32_t>(static_cast<uint32_t>(*res) << 16);
  return IP_DONE;
}

// Either pointer may be null to skip that side. Input traits are written before the output side is
// checked, so an error return may still have filled pInputTraits.
WORD ipGetTraits(IP_HANDLE hPipeline, IpTraits* pInputTraits, IpTraits* pOutputTraits) {
  IpPipeline* p = LivePipeline(hPipeline);
  if (p == nullptr || p->count == 0) return IP_FATAL_ERROR;
  const IpXformSlot& first = p->slots[0];
  const IpXformSlot& last = p->slots[p->count - 1u];
  if (pInputTraits != nullptr) {
    if (first.state < SlotState::kReady) return IP_FATAL_ERROR;
    *pInputTraits = first.input_traits;
  }
  if (pOutputTraits != nullptr) {
    if (last.state < SlotState::kReady) return IP_FATAL_ERROR;
    *pOutputTraits = last.output_traits;
  }
  return IP_DONE;
}

// Only stores the value. The transform sees it when it is opened, or through ipReapplyXformArgs if
// it is already open.
WORD ipSetXformArg(int32_t iXform, int32_t iArg, intptr_t value, IP_HANDLE hPipeline) {
  IpPipeline* p = LivePipeline(hPipeline);
  if (p == nullptr || !valid_index(p, iXform) || iArg < 0 || iArg > 7) return IP_FATAL_ERROR;
  p->slots[static_cast<size_t>(iXform)].args[iArg] = value;
  return IP_DONE;
}

WORD ipReapplyXformArgs(int32_t iXform, IP_HANDLE hPipeline) {
  IpPipeline* p = LivePipeline(hPipeline);
  if (p == nullptr || !valid_index(p, iXform)) return IP_FATAL_ERROR;
  IpXformSlot& s = p->slots[static_cast<size_t>(iXform)];
  // Before opening there is nothing to update, as opening passes the stored arguments itself.
  if (s.instance == nullptr) return IP_FATAL_ERROR;
  return s.funcs->setArgs(s.instance, s.args, s.arg_data);
}
