#include "session/session.h"

#include "device/cindral_scan.h"

#include "cindral/connection.h"
#include "os/timeouts.h"

#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

constexpr uint64_t kLastHandle = 0xFFFFFFFFu;

// One map and one lock for the whole process.
struct SessionMap {
  CCriticalSection2 lock;
  std::map<std::string, SessionRef> by_name;  // compared case-sensitively
  std::unordered_map<uint32_t, SessionRef> by_handle;  // published sessions only
  uint64_t next_handle = 1;
};

// Made on first use and kept until the module unloads, when it goes only if
// no session is left in it.
SessionMap* session_map = nullptr;
std::once_flag session_map_made;

SessionMap& Sessions() {
  std::call_once(session_map_made, [] { session_map = new SessionMap; });
  return *session_map;
}

}  // namespace

CScannerSession::CScannerSession(const std::string& name, uint32_t session_handle)
    : lock(name), key(name), handle(session_handle) {}

CScannerSession::~CScannerSession() {
  // The device client goes before the scanner lock, so no other process gets
  // the device while this one is still connected to it.
  client.Take();
  magic = 0;
}

DeviceClientSlot::Pin::~Pin() {
  if (slot_ == nullptr) return;
  client_->Calls().Release();
  slot_->Unpin();
}

DeviceClientSlot::~DeviceClientSlot() { Take(); }

void DeviceClientSlot::Unpin() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (--pins_ == 0) released_.notify_all();
}

DeviceClientSlot::Pin DeviceClientSlot::Use(CallTurn turn) {
  CindralScan* client = nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!client_) return {};
    ++pins_;
    client = client_.get();
  }
  // The wait for the turn is outside the slot's lock: a Take meanwhile
  // waits for this pin, which is bounded.
  CallLock& calls = client->Calls();
  if (turn == CallTurn::kEndsPage) calls.AskToGiveWay();
  const bool turn_came = calls.Acquire(std::chrono::milliseconds(qzTimeoutMs(qzTimeout::DeviceRead)));
  if (turn == CallTurn::kEndsPage) calls.WithdrawGiveWay();
  if (!turn_came) {
    Unpin();
    Pin refused;
    refused.busy_ = true;
    return refused;
  }
  return {this, client};
}

void DeviceClientSlot::Install(std::unique_ptr<CindralScan> client) {
  std::unique_ptr<CindralScan> before = Take();
  std::lock_guard<std::mutex> hold(mutex_);
  client_ = std::move(client);
  if (client_) client_->TakeOverReservation(reservation_id_);
}

std::unique_ptr<CindralScan> DeviceClientSlot::Take() {
  std::unique_lock<std::mutex> hold(mutex_);
  // Out first, so no new call finds it while the last ones finish.
  std::unique_ptr<CindralScan> taken = std::move(client_);
  // A page being read ends for the unlock or close; the client goes with it.
  if (taken) taken->Calls().AskToGiveWay();
  const auto bound = std::chrono::milliseconds(qzTimeoutMs(qzTimeout::DeviceRead));
  if (!released_.wait_for(hold, bound, [this] { return pins_ == 0; }) && taken) {
    // A call kept the client past the read bound (a stop draining a device
    // that trickles, say): its connection is closed under it, so each of
    // its waits for the device ends at once and it returns.
    _Cindral_ConnectionRef connection = taken->BoundConnection();
    hold.unlock();
    if (!connection.is_null()) connection->close();
    hold.lock();
  }
  released_.wait(hold, [this] { return pins_ == 0; });
  if (taken) reservation_id_ = taken->ReservationId();
  return taken;
}

bool DeviceClientSlot::Present() {
  std::lock_guard<std::mutex> hold(mutex_);
  return client_ != nullptr;
}

void CScannerSession::WaitUntilReady() {
  std::unique_lock<std::mutex> hold(ready_mutex_);
  ready_changed_.wait(hold, [this] { return ready_; });
}

OpenedSession OpenSession(const std::string& name) {
  SessionMap& map = Sessions();
  CAutoCriticalSection hold(&map.lock);
  if (auto found = map.by_name.find(name); found != map.by_name.end()) {
    CScannerSession& session = *found->second;
    if (session.nSessionReferenceCount == INT32_MAX) return {};
    ++session.nSessionReferenceCount;
    return {found->second, session.nSessionReferenceCount};
  }
  if (map.next_handle > kLastHandle) return {};
  SessionRef created(new (std::nothrow) CScannerSession(name, static_cast<uint32_t>(map.next_handle)));
  if (!created) return {};
  map.by_name.emplace(name, created);
  ++map.next_handle;
  return {created, 1};
}

void PublishSession(CScannerSession& session) {
  {
    SessionMap& map = Sessions();
    CAutoCriticalSection hold(&map.lock);
    // A session is reachable by its handle only while it is in the map.
    auto entry = map.by_name.find(session.key);
    if (entry != map.by_name.end() && entry->second.get() == &session)
      map.by_handle.emplace(session.handle, entry->second);
  }
  std::lock_guard<std::mutex> hold(session.ready_mutex_);
  session.ready_ = true;
  session.ready_changed_.notify_all();
}

SessionRef SessionFromHandle(uint32_t handle) {
  SessionMap& map = Sessions();
  CAutoCriticalSection hold(&map.lock);
  auto found = map.by_handle.find(handle);
  if (found == map.by_handle.end() || found->second->magic != kSessionMagic) return nullptr;
  return found->second;
}

bool CloseSession(CScannerSession& session, int32_t* count) {
  SessionMap& map = Sessions();
  CAutoCriticalSection hold(&map.lock);
  if (count != nullptr) *count = session.nSessionReferenceCount;
  // Already at 0: another close of a pinned reference got there first, and
  // only that one tears the session down.
  if (session.magic != kSessionMagic || session.nSessionReferenceCount <= 0) return false;
  --session.nSessionReferenceCount;
  if (count != nullptr) *count = session.nSessionReferenceCount;
  if (session.nSessionReferenceCount == 0) {
    map.by_handle.erase(session.handle);
    auto entry = map.by_name.find(session.key);
    if (entry != map.by_name.end() && entry->second.get() == &session) map.by_name.erase(entry);
  }
  return true;
}

bool DeleteIfUnreferenced(SessionRef& session) {
  {
    CAutoCriticalSection hold(&Sessions().lock);
    if (session->nSessionReferenceCount > 0) return false;
  }
  session.reset();
  return true;
}

uint64_t SetNextSessionHandleForTesting(uint64_t next) {
  CAutoCriticalSection hold(&Sessions().lock);
  uint64_t previous = Sessions().next_handle;
  Sessions().next_handle = next;
  return previous;
}

void ReleaseSessionMapIfEmpty() {
  if (session_map == nullptr) return;
  {
    CAutoCriticalSection hold(&session_map->lock);
    if (!session_map->by_name.empty() || !session_map->by_handle.empty()) return;
  }
  delete session_map;
  session_map = nullptr;
}
