// Registrations handed out under 32-bit cookies, shared by the class table and
// the global interface table. Entries are shared pointers: a lookup copies one
// under the lock and uses it outside, so no foreign code (AddRef, Release,
// QueryInterface, CreateInstance) ever runs while the lock is held, and a
// revoke racing a lookup releases the object only once both are done.
#pragma once
#include "platform/com.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace platform {

// One counted reference of our own to a COM object, released with the entry
// that holds it.
class HeldReference {
 public:
  explicit HeldReference(IUnknown* object) : object_(object) { object_->AddRef(); }
  HeldReference(const HeldReference&) = delete;
  HeldReference& operator=(const HeldReference&) = delete;
  ~HeldReference() { object_->Release(); }
  IUnknown* get() const { return object_; }

 private:
  IUnknown* object_;
};

template <class Entry>
class CookieTable {
 public:
  // The cookie, or 0 when memory ran out. The caller's pointer stays with the
  // caller, so a failed add releases nothing under the lock.
  DWORD Add(const std::shared_ptr<const Entry>& entry) noexcept {
    std::lock_guard lock(mutex_);
    try {
      entries_.reserve(entries_.size() + 1);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    DWORD cookie = NextFreeCookie();
    entries_.emplace_back(cookie, entry);
    return cookie;
  }

  // The entry, now out of the table; null for an unknown cookie.
  std::shared_ptr<const Entry> Remove(DWORD cookie) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first != cookie) continue;
      std::shared_ptr<const Entry> entry = std::move(it->second);
      entries_.erase(it);
      return entry;
    }
    return nullptr;
  }

  std::shared_ptr<const Entry> Find(DWORD cookie) {
    return FindNewest([&](DWORD c, const Entry&) { return c == cookie; });
  }

  // The most recently added entry that `match(cookie, entry)` accepts.
  template <class Match>
  std::shared_ptr<const Entry> FindNewest(Match match) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (match(it->first, *it->second)) return it->second;
    return nullptr;
  }

 private:
  // Never 0 and never one still in use, even after the counter wraps.
  DWORD NextFreeCookie() {
    for (;;) {
      DWORD cookie = ++last_cookie_;
      if (cookie == 0) continue;
      bool used = false;
      for (const auto& [c, e] : entries_) used = used || c == cookie;
      if (!used) return cookie;
    }
  }

  std::mutex mutex_;
  std::vector<std::pair<DWORD, std::shared_ptr<const Entry>>> entries_;
  DWORD last_cookie_ = 0;
};

// Null when memory runs out (nothing was constructed, so nothing is held).
template <class Entry, class... Args>
std::shared_ptr<const Entry> MakeEntry(Args&&... args) noexcept {
  try {
    return std::make_shared<const Entry>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace platform
