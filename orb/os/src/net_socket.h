// The socket object behind qzNetSocket, shared by the socket calls and the event set.
#pragma once
#include <cstdint>

struct qzNetSocket {
  int fd = -1;
  uint32_t kind = 1;    // member kind of an event set: a socket
  uint32_t events = 0;  // FD_ bits selected for event-set waits; grows until the set is cleared
};
