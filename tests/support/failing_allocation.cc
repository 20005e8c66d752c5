#include "failing_allocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0: nothing armed; otherwise the allocations left before the failing one.
thread_local uint32_t countdown = 0;
thread_local bool handed_out = false;
// The same, counted over every thread.
std::atomic<uint32_t> shared_countdown{0};
std::atomic<bool> shared_handed_out{false};

bool ShouldFail() {
  uint32_t left = shared_countdown.load(std::memory_order_relaxed);
  while (left != 0 && !shared_countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) {
    shared_handed_out = true;
    return true;
  }
  if (countdown == 0) return false;
  if (--countdown != 0) return false;
  handed_out = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (ShouldFail()) return nullptr;
  const std::size_t align = std::size_t(alignment);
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

FailingAllocation::FailingAllocation(uint32_t nth, AllocationScope scope) : scope_(scope) {
  if (scope_ == AllocationScope::kEveryThread) {
    shared_handed_out = false;
    shared_countdown = nth;
    return;
  }
  countdown = nth;
  handed_out = false;
}

FailingAllocation::~FailingAllocation() {
  if (scope_ == AllocationScope::kEveryThread)
    shared_countdown = 0;
  else
    countdown = 0;
}

bool FailingAllocation::failed() const {
  return scope_ == AllocationScope::kEveryThread ? shared_handed_out.load() : handed_out;
}

uint32_t FailEachAllocation(const char* name, const std::function<void()>& operation) {
  constexpr uint32_t kMost = 10000;  // an operation of this size is a runaway loop
  for (uint32_t nth = 1; nth <= kMost; ++nth) {
    bool failed = false;
    try {
      FailingAllocation failing(nth);
      operation();
      failed = failing.failed();
    } catch (const std::exception& escaped) {
      ADD_FAILURE() << name << ": allocation " << nth << " failed and " << escaped.what() << " escaped";
      failed = true;
    }
    if (!failed) return nth - 1;
  }
  ADD_FAILURE() << name << ": more than " << kMost << " allocations";
  return kMost;
}

}  // namespace test_support
