// Base of reference-counted bodies shared by handles. The count is atomic, so
// handles to one body may be copied and dropped on any thread.
#pragma once
#include <atomic>
#include <cstdint>

class ZOTL_Body {
 public:
  ZOTL_Body() = default;
  virtual ~ZOTL_Body() = default;
  ZOTL_Body(const ZOTL_Body&) = delete;
  ZOTL_Body& operator=(const ZOTL_Body&) = delete;

  void retain() { count_.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference; the body deletes itself when it was the last.
  void release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t count() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_{0};
};
