// A set of up to 16 sockets to wait on together. A socket's interest (read,
// write) is kept on the socket and only grows until the set is cleared.
#pragma once
#include "os/net.h"

struct qzNetEventSet;

constexpr int32_t QZ_EVENT_SET_SLOTS = 16;
// Modes of qzNetEventSetAdd and qzNetEventSetPoll.
constexpr int32_t QZ_EVENT_READ = 1;
constexpr int32_t QZ_EVENT_WRITE = 2;

struct qzNetTimeout {
  uint32_t seconds;
  uint32_t microseconds;
};

qzStatus qzNetEventSetCreate(qzNetEventSet** set);
// Mode QZ_EVENT_READ, QZ_EVENT_WRITE or both. A socket already in the set
// keeps its slot; QZ_FAILED when all 16 slots are taken.
qzStatus qzNetEventSetAdd(qzNetEventSet* set, qzNetSocket* socket, int32_t mode);
// Empties every slot and resets every member's interest.
qzStatus qzNetEventSetClear(qzNetEventSet* set);
// 1 when the member is ready for what it was added for, 0 when not (looked
// at without waiting), or a status code (QZ_BAD_SOCKET for a non-member).
qzStatus qzNetEventSetPoll(qzNetEventSet* set, qzNetSocket* socket, int32_t mode);
// Waits until a member is ready (0) or the time-out passes (QZ_WAIT_TIMEOUT);
// a null time-out waits without limit. An empty set answers 0 at once.
qzStatus qzNetEventSetWait(qzNetEventSet* set, const qzNetTimeout* timeout);
// Clears and frees the set and nulls the caller's pointer.
qzStatus qzNetEventSetDestroy(qzNetEventSet** set);
