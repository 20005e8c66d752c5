// The USB and IEEE 1284.4 connection tables: one entry per device (as its
// identity names it), shared by every profile that names the device and
// holding the client bound to it, so all references to one device go over
// one connection. New entries go in front; a lookup takes the first entry
// that `shares` the key.
//
// At broker shutdown a table is detached: it forgets its entries, and each
// one still held goes with its last release.
#pragma once
#include "cindral/string.h"
#include "cindral/transport.h"
#include "os/immortal.h"
#include "usb/device_address.h"

#include <atomic>
#include <list>
#include <mutex>
#include <new>
#include <vector>

namespace UsbIOP {

// What a USB entry keeps: the identity and the triples of the first profile
// that made it. Any profile of the same identity shares it.
struct UsbKey {
  Identity identity;
  std::vector<ListeningPoint> triples;
  bool shares(const UsbKey& other) const { return identity == other.identity; }
};

// An IEEE 1284.4 entry: the same identity, and the same service or channel.
struct Dot4Key {
  Identity identity;
  _Cindral_String service;
  uint8_t channel = 0;
  bool shares(const Dot4Key& other) const {
    return identity == other.identity && (service == other.service || channel == other.channel);
  }
};

template <class Key>
class ConnectionEntry {
 public:
  // The entry that shares the key, retained, or a new one (count 1); null
  // when none can be made.
  static ConnectionEntry* find_or_make(const Key& key) {
    Table& all = table();
    std::lock_guard<std::mutex> hold(all.mutex);
    for (ConnectionEntry* entry : all.entries) {
      if (entry->key_.shares(key)) {
        entry->retain();
        return entry;
      }
    }
    ConnectionEntry* made = new (std::nothrow) ConnectionEntry(key);
    if (made == nullptr) return nullptr;
    try {
      all.entries.push_front(made);
    } catch (const std::bad_alloc&) {
      delete made;
      return nullptr;
    }
    made->linked_ = true;
    return made;
  }

  void retain() { count_.fetch_add(1); }
  // The last release closes and lets go of the client and takes the entry
  // out of its table.
  void release() {
    {
      // The count reaches 0 under the table's mutex, so no lookup can revive the entry.
      Table& all = table();
      std::lock_guard<std::mutex> hold(all.mutex);
      if (count_.fetch_sub(1) != 1) return;
      if (linked_) all.entries.remove(this);
    }
    if (client_ != nullptr) {
      client_->close();
      client_->release();
    }
    delete this;
  }

  // The client kept for this device (a reference for the caller), or null.
  _Cindral_ClientRef client() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return _Cindral_ClientRef(client_);
  }
  // Keeps `client` (retained) in place of the one kept before (released).
  void set_client(_Cindral_Transport_RPC_Client* client) {
    _Cindral_Transport_RPC_Client* old = nullptr;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (client == client_) return;
      if (client != nullptr) client->add_ref();
      old = client_;
      client_ = client;
    }
    if (old != nullptr) old->release();
  }
  const Key& key() const { return key_; }
  int32_t references() const { return count_.load(); }
  // Held while a client is made for the device, so that threads binding
  // references to one device at once open it once between them.
  std::mutex& bind_mutex() { return bind_mutex_; }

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

  explicit ConnectionEntry(const Key& key) : key_(key) {}
  ~ConnectionEntry() = default;

  std::atomic<int32_t> count_{1};
  _Cindral_Transport_RPC_Client* client_ = nullptr;  // counted
  const Key key_;
  bool linked_ = false;  // under the table's mutex
  mutable std::mutex mutex_;
  std::mutex bind_mutex_;
};

using UsbConnectionEntry = ConnectionEntry<UsbKey>;
using Dot4ConnectionEntry = ConnectionEntry<Dot4Key>;

}  // namespace UsbIOP
