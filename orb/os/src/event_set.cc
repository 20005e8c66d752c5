/*
 * Waits on a small group of sockets through poll(). Adding a socket stores its pointer in a slot
 * and merges the wanted events into the socket itself; waiting and polling build their pollfd
 * records afresh from those stored bits. A wait tells only that some member is ready, so the
 * caller then asks about each socket in turn. The set does not own its sockets, but clearing and
 * destroying it write to them, so they must still exist then.
 */
#include "os/event_set.h"

#include "net_socket.h"
#include "os/net_status.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <poll.h>

namespace {

constexpr uint32_t kTag = 0x48414E44u;  // "HAND"

// The Windows Sockets event bits that the interest is kept in.
constexpr uint32_t FD_READ = 0x01, FD_WRITE = 0x02, FD_ACCEPT = 0x08, FD_CONNECT = 0x10,
                   FD_CLOSE = 0x20;
// A connection waiting on a listener and a peer's close both show up as POLLIN, so they count as
// reading; a finished connect shows up as POLLOUT.
constexpr uint32_t kReadEvents = FD_READ | FD_ACCEPT | FD_CLOSE;  // 0x29
constexpr uint32_t kWriteEvents = FD_WRITE | FD_CONNECT;          // 0x12

short poll_events(uint32_t events) {
  short wanted = 0;
  if ((events & kReadEvents) != 0) wanted |= POLLIN;
  if ((events & kWriteEvents) != 0) wanted |= POLLOUT;
  return wanted;
}

// Hang-ups and errors wake a wait as a close event would.
bool ready(const pollfd& one) { return (one.revents & (one.events | POLLHUP | POLLERR | POLLNVAL)) != 0; }

// A signal must not stretch the wait, so a retry uses only the time left: 100 ms interrupted after
// 30 goes on with about 70. Time-outs of 0 (one look) and below 0 (no limit) are retried
// unchanged.
int poll_retrying(pollfd* fds, nfds_t count, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    const int rc = poll(fds, count, timeout_ms);
    if (rc >= 0 || errno != EINTR) return rc;
    if (timeout_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      timeout_ms = left.count() > 0 ? int(left.count()) : 0;
    }
  }
}

// Part milliseconds round up, so a short wait does not become a mere look: 1 s and 1500 us give
// 1000 + 2 = 1002 ms. Null gives -1, poll's endless wait.
int timeout_ms(const qzNetTimeout* timeout) {
  if (timeout == nullptr) return -1;
  constexpr uint64_t kLongest = 0x7FFFFFFF;
  const uint64_t ms = uint64_t(timeout->seconds) * 1000u + (timeout->microseconds + 999u) / 1000u;
  return int(ms < kLongest ? ms : kLongest);
}

}  // namespace

struct qzNetEventSet {
  uint32_t tag = kTag;
  qzNetSocket* members[QZ_EVENT_SET_SLOTS] = {};
};

namespace {

bool valid(const qzNetEventSet* set) { return set != nullptr && set->tag == kTag; }

}  // namespace

qzStatus qzNetEventSetCreate(qzNetEventSet** set) {
  if (set == nullptr) return QZ_NULL_EVENT_SET_POINTER;
  *set = new (std::nothrow) qzNetEventSet;
  return *set != nullptr ? QZ_OK : QZ_NO_MEMORY;
}

qzStatus qzNetEventSetAdd(qzNetEventSet* set, qzNetSocket* socket, int32_t mode) {
  if (!valid(set)) return QZ_NULL_EVENT_SET;
  if (socket == nullptr) return QZ_BAD_SOCKET;
  if (mode < QZ_EVENT_READ || mode > (QZ_EVENT_READ | QZ_EVENT_WRITE)) return QZ_BAD_MODE;
  qzNetSocket** slot = nullptr;
  // A match replaces any free slot noted before it, so a socket holds one slot at most.
  for (qzNetSocket*& member : set->members) {
    if (member == socket) {
      slot = &member;
      break;
    }
    if (member == nullptr && slot == nullptr) slot = &member;
  }
  if (slot == nullptr) return QZ_FAILED;
  *slot = socket;
  // Bits are added to those already there: read (0x29) followed by write (0x12) leaves 0x3B.
  if ((mode & QZ_EVENT_READ) != 0) socket->events |= kReadEvents;
  if ((mode & QZ_EVENT_WRITE) != 0) socket->events |= kWriteEvents;
  return QZ_OK;
}

qzStatus qzNetEventSetClear(qzNetEventSet* set) {
  if (!valid(set)) return QZ_NULL_EVENT_SET;
  for (qzNetSocket*& member : set->members) {
    if (member != nullptr) member->events = 0;
    member = nullptr;
  }
  return QZ_OK;
}

// The mode is only checked here; the events looked for are those stored on the socket when it was
// added.
qzStatus qzNetEventSetPoll(qzNetEventSet* set, qzNetSocket* socket, int32_t mode) {
  if (!valid(set)) return QZ_NULL_EVENT_SET;
  if (mode != QZ_EVENT_READ && mode != QZ_EVENT_WRITE) return QZ_BAD_MODE;
  bool member = false;
  for (const qzNetSocket* m : set->members) member = member || (socket != nullptr && m == socket);
  if (!member) return QZ_BAD_SOCKET;
  pollfd one{socket->fd, poll_events(socket->events), 0};
  if (poll_retrying(&one, 1, 0) < 0) return qzNetStatusFromErrno(qzNetOp::EventSelect, errno);
  return ready(one) ? 1 : 0;
}

qzStatus qzNetEventSetWait(qzNetEventSet* set, const qzNetTimeout* timeout) {
  if (!valid(set)) return QZ_NULL_EVENT_SET;
  pollfd fds[QZ_EVENT_SET_SLOTS];
  nfds_t count = 0;
  for (const qzNetSocket* member : set->members)
    if (member != nullptr) fds[count++] = pollfd{member->fd, poll_events(member->events), 0};
  // With no descriptors, poll would just sleep, and without a time-out it would not return by
  // itself.
  if (count == 0) return QZ_OK;
  const int rc = poll_retrying(fds, count, timeout_ms(timeout));
  if (rc < 0) return qzNetStatusFromErrno(qzNetOp::EventSelect, errno);
  return rc == 0 ? QZ_WAIT_TIMEOUT : QZ_OK;
}

qzStatus qzNetEventSetDestroy(qzNetEventSet** set) {
  if (set == nullptr || !valid(*set)) return QZ_NULL_EVENT_SET;
  qzNetEventSetClear(*set);
  (*set)->tag = 0;
  delete *set;
  *set = nullptr;
  return QZ_OK;
}
