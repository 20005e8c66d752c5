// Sessions: the process-wide record of one scanner device, keyed by the name
// the host opened it with and shared by every scanner object and thread.
//
// The host holds a session by a 32-bit handle from a per-process counter that
// never repeats; a handle is good only while it names a session in the map
// whose magic is intact. Callers get a pinned reference, so a session that a
// concurrent close takes out of the map is destroyed only after the last call
// that still uses it has finished.
#pragma once
#include "session/scanner_lock.h"
#include "session/session_state.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CindralScan;

constexpr uint32_t kSessionMagic = 0xF1E2D3C4u;

// How a call takes its turn on the device client.
enum class CallTurn : uint8_t {
  kWait,      // after the calls in front of it
  kEndsPage,  // asks the reader in front of it to give way first (a stop)
};

// The session's device client while its scanner lock is held. Host threads
// of a PROCESS lock may call at once: each call pins the client and then
// takes its turn (the client serves one call at a time), and the unlock or
// close that ends it takes it out only once every pinned call has returned.
// A reservation the device granted outlives the client that got it: the
// session's next client holds it, so a later release can give it back.
class DeviceClientSlot {
 public:
  class Pin {
   public:
    Pin() = default;
    Pin(Pin&& other) noexcept : slot_(other.slot_), client_(other.client_), busy_(other.busy_) {
      other.slot_ = nullptr;
    }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    Pin& operator=(Pin&&) = delete;
    ~Pin();
    CindralScan* operator->() const { return client_; }
    CindralScan* get() const { return client_; }
    // The client, and this call's turn on it.
    explicit operator bool() const { return client_ != nullptr; }
    // There is a client, but the calls in front kept it past the device
    // read bound.
    bool busy() const { return busy_; }

   private:
    friend class DeviceClientSlot;
    Pin(DeviceClientSlot* slot, CindralScan* client) : slot_(slot), client_(client) {}
    DeviceClientSlot* slot_ = nullptr;
    CindralScan* client_ = nullptr;
    bool busy_ = false;
  };

  DeviceClientSlot() = default;
  DeviceClientSlot(const DeviceClientSlot&) = delete;
  DeviceClientSlot& operator=(const DeviceClientSlot&) = delete;
  ~DeviceClientSlot();

  // The client for one call, once it is this call's turn; an empty pin when
  // there is no client or the turn did not come within the device read bound.
  Pin Use(CallTurn turn = CallTurn::kWait);
  void Install(std::unique_ptr<CindralScan> client);
  // Takes the client out: later calls find none, a page being read gives
  // way, and this waits until the calls still holding it have returned.
  // Calls that still hold it after the device read bound have the client's
  // connection closed under them, which ends their device waits at once.
  std::unique_ptr<CindralScan> Take();
  bool Present();

 private:
  void Unpin();

  std::mutex mutex_;
  std::condition_variable released_;
  std::unique_ptr<CindralScan> client_;
  int32_t pins_ = 0;
  uint32_t reservation_id_ = 0;  // of the last client taken out
};

class CScannerSession {
 public:
  CScannerSession(const std::string& key, uint32_t handle);
  virtual ~CScannerSession();
  CScannerSession(const CScannerSession&) = delete;
  CScannerSession& operator=(const CScannerSession&) = delete;

  bool Lock(int32_t type, DWORD timeout_ms) { return lock.Lock(type, timeout_ms); }

  // Later openers of a name wait here until its first open has finished.
  void WaitUntilReady();

  int32_t nSessionReferenceCount = 1;  // guarded by the session map's lock
  uint32_t magic = kSessionMagic;
  SessionState state;
  DeviceClientSlot client;  // while the scanner lock is held
  CScannerLock lock;
  const std::string key;
  const uint32_t handle;

 private:
  friend void PublishSession(CScannerSession& session);
  std::mutex ready_mutex_;
  std::condition_variable ready_changed_;
  bool ready_ = false;
};

using SessionRef = std::shared_ptr<CScannerSession>;

struct OpenedSession {
  SessionRef session;  // null when none could be made
  int32_t count = 0;   // the reference count after this open
};

// Finds the name's session and counts one more open, or creates it (count 1).
// A first opener must call PublishSession when its set-up is done; a later
// opener must call WaitUntilReady before it uses the session.
OpenedSession OpenSession(const std::string& name);
// Makes a newly opened session reachable by its handle and lets waiting
// openers of its name go on.
void PublishSession(CScannerSession& session);
// A pinned reference to the session the handle names, or null.
SessionRef SessionFromHandle(uint32_t handle);
// Counts one close; at 0 the session leaves the map. False without the magic,
// or when the count is already 0 (a concurrent close took the last one).
bool CloseSession(CScannerSession& session, int32_t* count);
// Drops the caller's reference once the count is 0; the session is destroyed
// when no call still holds it.
bool DeleteIfUnreferenced(SessionRef& session);

// Handles run from 1 to 0xFFFFFFFF and are never reused: once they are spent,
// no new session can be made. Tests move the counter to reach that end; the
// previous value comes back so they can put it back.
uint64_t SetNextSessionHandleForTesting(uint64_t next);

// At unload: frees the session map when no session is left in it. Nothing
// may call in afterwards.
void ReleaseSessionMapIfEmpty();
