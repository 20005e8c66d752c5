// A transport's connection table: one entry per peer (as its key names it),
// shared by every profile that names the peer and holding the client bound
// to it, so all references to one peer go over one connection. New entries
// go in front; a lookup takes the first entry whose key `shares` the one
// asked for (or equals it, for a key that is simply equal or not).
//
// The last release of an entry takes it out of its table, then closes its
// client outside the table's mutex. At broker shutdown a table is detached:
// it forgets its entries, and each one still held goes with its last release.
#pragma once
#include "cindral/counted.h"
#include "cindral/transport.h"
#include "os/immortal.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <new>
#include <utility>

namespace GIOP_Transport {

// `Mutex` is the kind of the entry's two mutexes: one guards its client, the
// other the making of one. A kind that can say it was not made (the
// broker's own) is asked.
template <class Key, class Mutex = std::mutex>
class ConnectionEntry {
 public:
  using Ref = _Cindral_Counted<ConnectionEntry>;

  // The entry that shares the key, or a new one; null when none can be made.
  static Ref find_or_make(const Key& key) {
    Table& all = table();
    std::lock_guard<std::mutex> hold(all.mutex);
    for (ConnectionEntry* entry : all.entries)
      if (shares(entry->key_, key)) return Ref(entry);
    // An entry whose mutexes could not be made would bind without a guard:
    // it is not made.
    ConnectionEntry* made = nullptr;
    try {
      made = new ConnectionEntry(key);
      if (created(made->mutex_) && created(made->bind_mutex_)) {
        all.entries.push_front(made);
        made->linked_ = true;
        return Ref::adopt(made);
      }
    } catch (const std::bad_alloc&) {
    }
    delete made;
    return {};
  }

  void retain() { count_.fetch_add(1); }
  // The last release takes the entry out of its table, and closes and lets
  // go of the client.
  void release() {
    {
      // The count reaches 0 under the table's mutex, so no lookup can revive the entry.
      Table& all = table();
      std::lock_guard<std::mutex> hold(all.mutex);
      if (count_.fetch_sub(1) != 1) return;
      if (linked_) all.entries.remove(this);
    }
    if (!client_.is_null()) client_->close();
    delete this;
  }
  int32_t references() const { return count_.load(); }

  // The client kept for this peer, or null.
  _Cindral_ClientRef client() const {
    std::lock_guard<Mutex> hold(mutex_);
    return client_;
  }
  // Keeps `client` in place of the one kept before, which goes after the mutex.
  void set_client(_Cindral_ClientRef client) {
    std::lock_guard<Mutex> hold(mutex_);
    std::swap(client, client_);
  }
  const Key& key() const { return key_; }
  // Held while a client is made for the peer, so that threads binding
  // references to one peer at once make one connection between them.
  Mutex& bind_mutex() { return bind_mutex_; }

  // Entries in the table (for tests).
  static size_t table_size() {
    Table& all = table();
    std::lock_guard<std::mutex> hold(all.mutex);
    return all.entries.size();
  }
  // Broker shutdown: the table lets go of its entries; those still held
  // stay until their last release.
  static void detach_table() {
    Table& all = table();
    std::lock_guard<std::mutex> hold(all.mutex);
    for (ConnectionEntry* entry : all.entries) entry->linked_ = false;
    all.entries.clear();
  }

 private:
  struct Table {
    std::mutex mutex;
    std::list<ConnectionEntry*> entries;  // newest first
  };
  // Made on first use and never destroyed: entries are let go of until the end.
  static Table& table() { return qz_immortal<Table>(); }

  static bool shares(const Key& kept, const Key& asked) {
    if constexpr (requires { kept.shares(asked); })
      return kept.shares(asked);
    else
      return kept == asked;
  }
  static bool created(const Mutex& mutex) {
    if constexpr (requires { mutex.created(); })
      return mutex.created();
    else
      return true;
  }

  explicit ConnectionEntry(const Key& key) : key_(key) {}
  ~ConnectionEntry() = default;

  std::atomic<int32_t> count_{1};
  _Cindral_ClientRef client_;
  const Key key_;
  bool linked_ = false;  // under the table's mutex
  mutable Mutex mutex_;
  Mutex bind_mutex_;
};

}  // namespace GIOP_Transport
