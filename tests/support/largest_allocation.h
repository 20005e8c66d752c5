// The largest single allocation since the last reset, as the sanitizer's
// allocator sees it (0 in a build without it): hostile counts must fail
// before anything large is allocated.
#pragma once
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (declared here: g++ ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));
#endif

class LargestAllocation {
 public:
  static void reset() {
#if defined(__SANITIZE_ADDRESS__)
    static const bool installed = [] {
      __sanitizer_install_malloc_and_free_hooks(
          [](const volatile void*, size_t size) {
            size_t seen = largest_.load(std::memory_order_relaxed);
            while (size > seen && !largest_.compare_exchange_weak(seen, size)) {
            }
          },
          [](const volatile void*) {});
      return true;
    }();
    (void)installed;
#endif
    largest_ = 0;
  }
  static size_t largest() { return largest_; }

 private:
  static inline std::atomic<size_t> largest_{0};
};
