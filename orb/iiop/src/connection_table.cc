#include "iiop/connection_table.h"

#include "os/immortal.h"

#include <list>
#include <mutex>
#include <new>

namespace IIOP {

namespace {

// Made on first use and never destroyed: entries are let go of until the end.
struct Table {
  std::mutex mutex;
  std::list<ConnectionEntry*> entries;  // newest first
};

Table& table() { return qz_immortal<Table>(); }

}  // namespace

ConnectionEntry* ConnectionEntry::find_or_make(const ListenPoint& point) {
  Table& all = table();
  std::lock_guard<std::mutex> hold(all.mutex);
  for (ConnectionEntry* entry : all.entries) {
    if (entry->point_ == point) {
      entry->retain();
      return entry;
    }
  }
  // The list's node first: an entry once made is always in the table.
  try {
    all.entries.push_front(nullptr);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  ConnectionEntry* made = new (std::nothrow) ConnectionEntry(point);
  // An entry whose mutexes could not be made would bind without a guard.
  if (made != nullptr && !(made->mutex_.created() && made->bind_mutex_.created())) {
    delete made;
    made = nullptr;
  }
  if (made == nullptr) {
    all.entries.pop_front();
  } else {
    all.entries.front() = made;
  }
  return made;
}

void ConnectionEntry::release() {
  {
    // The count reaches 0 under the table's mutex, so no lookup can revive the entry.
    Table& all = table();
    std::lock_guard<std::mutex> hold(all.mutex);
    if (count_.fetch_sub(1) != 1) return;
    all.entries.remove(this);
  }
  if (client_ != nullptr) {
    client_->close();
    client_->release();
  }
  delete this;
}

_Cindral_ClientRef ConnectionEntry::client() const {
  TVM_MutexLock hold(&mutex_);
  return _Cindral_ClientRef(client_);
}

void ConnectionEntry::set_client(_Cindral_Transport_RPC_Client* client) {
  _Cindral_Transport_RPC_Client* old = nullptr;
  {
    TVM_MutexLock hold(&mutex_);
    if (client == client_) return;
    if (client != nullptr) client->add_ref();
    old = client_;
    client_ = client;
  }
  if (old != nullptr) old->release();
}

int32_t connection_table_size() {
  Table& all = table();
  std::lock_guard<std::mutex> hold(all.mutex);
  return int32_t(all.entries.size());
}

void delete_connection_table() {
  Table& all = table();
  std::lock_guard<std::mutex> hold(all.mutex);
  all.entries.clear();
}

}  // namespace IIOP
