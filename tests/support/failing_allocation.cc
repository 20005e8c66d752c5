/*
 * Replaces the global operator new and delete with malloc-based ones that can refuse one chosen
 * allocation, and reruns operations with the refusal moved one allocation further each time.
 * `FailingAllocation` arms the atomics below, `ShouldFail` counts down on each allocation of the
 * chosen thread, and the destructor disarms. That state is global, so a second armed object would
 * overwrite the first one's count.
 */
#include "failing_allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0: nothing armed; otherwise the allocations of the counted thread left
// before the failing one. Only the counted thread moves it.
std::atomic<uint32_t> countdown{0};
std::atomic<pthread_t> counted{};
std::atomic<bool> handed_out{false};

bool ShouldFail() {
  if (countdown.load(std::memory_order_acquire) == 0) return false;
  if (!pthread_equal(pthread_self(), counted.load(std::memory_order_relaxed))) return false;
  uint32_t left = countdown.load(std::memory_order_acquire);
  // A failed exchange reloads `left`, so a disarming from another thread ends the loop at 0 and
  // nothing fails. Armed with 3, successive calls take 3, 2 and 1; the one that takes 1 fails and
  // leaves 0, so later allocations succeed.
  while (left != 0 && !countdown.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel)) {
  }
  if (left != 1) return false;
  handed_out.store(true, std::memory_order_release);
  return true;
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  // malloc(0) may answer null, which the callers would take for a failure.
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (ShouldFail()) return nullptr;
  const std::size_t align = std::size_t(alignment);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc requires: 20 octets at
  // alignment 16 become 32.
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = AllocateAligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) { return operator new(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
// Memory from both malloc and aligned_alloc goes back through free, so one body serves each form
// of delete.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace test_support {

FailingAllocation::FailingAllocation(uint32_t nth, pthread_t thread) {
  handed_out.store(false, std::memory_order_relaxed);
  counted.store(thread, std::memory_order_relaxed);
  // Stored last, with release: a thread that sees the count through its acquire load also sees the
  // thread and the cleared flag stored above.
  countdown.store(nth, std::memory_order_release);
}

FailingAllocation::~FailingAllocation() { countdown.store(0, std::memory_order_release); }

bool FailingAllocation::failed() const { return handed_out.load(std::memory_order_acquire); }

uint32_t FailEachAllocation(const char* name, const std::function<void()>& operation) {
  constexpr uint32_t kMost = 10000;  // an operation of this size is a runaway loop
  for (uint32_t nth = 1; nth <= kMost; ++nth) {
    bool failed = false;
    try {
      FailingAllocation failing(nth);
      operation();
      failed = failing.failed();
    } catch (const std::exception& escaped) {
      // Unwinding has already destroyed `failing`, so building this message allocates normally.
      ADD_FAILURE() << name << ": allocation " << nth << " failed and " << escaped.what() << " escaped";
      failed = true;
    }
    // The first run that never reaches its failing allocation ends the loop: with 3 allocations,
    // runs 1 to 3 fail, run 4 does not, and the answer is 3.
    if (!failed) return nth - 1;
  }
  ADD_FAILURE() << name << ": more than " << kMost << " allocations";
  return kMost;
}

void RunWithEachAllocationFailing(const OutOfMemoryRow& row) {
  SCOPED_TRACE(row.name);
  if (row.prepare) row.prepare();
  row.run();
  if (row.after) row.after(true);
  constexpr uint32_t kMost = 10000;
  for (uint32_t nth = 1; nth <= kMost; ++nth) {
    bool ok = false;
    bool failed = false;
    if (row.prepare) row.prepare();
    try {
      FailingAllocation failing(nth);
      ok = row.run();
      failed = failing.failed();
    } catch (const std::exception& escaped) {
      ADD_FAILURE() << "allocation " << nth << " failed and " << escaped.what() << " escaped";
      failed = true;
    }
    // `failing` is out of scope here, so `after` can allocate freely.
    if (row.after) row.after(ok);
    if (!failed) {
      EXPECT_TRUE(ok) << "with nothing failing";
      // Stopping at `nth` 1 means the run made no counted allocation, so the row tested nothing.
      EXPECT_GT(nth, 1u) << "the operation allocates";
      return;
    }
  }
  ADD_FAILURE() << "more than " << kMost << " allocations";
}

}  // namespace test_support
