#include "cindral/servant_record.h"

#include "cindral/server_request.h"
#include "cindral/system_exception.h"

#include <cstdint>

namespace {

std::atomic<int32_t> servant_serials{0};
std::atomic<uint32_t> counter_seed{0};

}  // namespace

int32_t _Cindral_Servant::serial() {
  int32_t current = serial_.load(std::memory_order_acquire);
  if (current != 0) return current;
  const int32_t made = servant_serials.fetch_add(1, std::memory_order_relaxed) + 1;
  // A servant located on two threads at once keeps the first number given.
  return serial_.compare_exchange_strong(current, made) ? made : current;
}

int64_t _Cindral_Servant::_begin_call(_Cindral_ServerRequest&) { return 0; }

void _Cindral_Servant::_dispatch(_Cindral_ServerRequest& request) {
  _Cindral_SystemException::record(request.call_info(), _Cindral_SystemException::kBadOperation,
                                   _Cindral_CompletionStatus::COMPLETED_NO);
}

uint32_t _Cindral_ServantRecord::select_counter(const void* address) {
  // Unsigned throughout: any address, however high, gives an index 0-3.
  const uint32_t low = uint32_t(reinterpret_cast<uintptr_t>(address)) >> 4;
  const uint32_t index = (counter_seed.load(std::memory_order_relaxed) * 123u + low) % 4u;
  counter_seed.store(index, std::memory_order_relaxed);
  return index;
}

int32_t _Cindral_ServantRecord::enter_call() {
  const int32_t local = 0;
  const uint32_t index = select_counter(&local);
  // Counted before the flag is read, while deactivation sets the flag before
  // it reads the counters: one of the two always sees the other, so a call
  // is never admitted into a servant that is being deleted.
  counters_[index].fetch_add(1);
  if (servant_.load() != nullptr && pending_.load() == 0) return int32_t(index) + 1;
  counters_[index].fetch_sub(1);
  if (pending_.load() != 0) delete_when_idle();
  return 0;
}

void _Cindral_ServantRecord::leave_call(int32_t token) {
  if (token >= 1 && token <= 4) counters_[token - 1].fetch_sub(1);
  if (pending_.load() != 0) delete_when_idle();
}

void _Cindral_ServantRecord::delete_when_idle() {
  for (const auto& counter : counters_)
    if (counter.load() != 0) return;
  // Whoever takes the pointer deletes it: two last leaves cannot both.
  _Cindral_Servant* servant = servant_.exchange(nullptr);
  if (servant == nullptr) return;
  pending_.store(0);
  delete servant;
}

void _Cindral_ServantRecord::release() {
  if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (pending_.load() != 0) delete servant_.exchange(nullptr);
  delete this;
}

_Cindral_ServantRecord::CallGuard::CallGuard(_Cindral_ServantRecord& record) : record_(record) {
  record_.retain();
  token_ = record_.enter_call();
}

_Cindral_ServantRecord::CallGuard::~CallGuard() {
  record_.leave_call(token_);
  record_.release();
}
