// The broker's sockets, on BSD sockets. Every call answers a status code of
// os/status.h; qzNetSend and qzNetRecv answer a count (>= 0) or a status code,
// which reads negative. Every send is made with MSG_NOSIGNAL, so a peer that
// resets a connection yields QZ_CONN_RESET and never a SIGPIPE; calls that
// a signal interrupts are retried.
#pragma once
#include "os/status.h"

#include <string>
#include <vector>

// The values Windows Sockets and BSD sockets share.
constexpr int32_t QZ_AF_INET = 2;
constexpr int32_t QZ_SOCK_STREAM = 1;
constexpr int32_t QZ_IPPROTO_TCP = 6;

// An IPv4 address record. The layer converts it to and from the system's form.
struct qzNetAddress {
  uint8_t length;    // not read
  uint8_t family;    // QZ_AF_INET
  uint16_t port;     // network order
  uint32_t address;  // network order
};

struct qzNetLinger {
  uint16_t on;
  uint16_t seconds;
};

// A caller-owned copy of a host-name lookup.
struct qzNetHostEntry {
  std::string name;
  std::vector<std::string> aliases;
  int32_t address_type = 0;
  int32_t address_length = 0;
  std::vector<std::vector<uint8_t>> addresses;  // each address_length octets, network order
};

struct qzNetSocket;

qzStatus qzNetOpen(qzNetSocket** socket, int32_t family, int32_t type, int32_t protocol);
qzStatus qzNetBind(qzNetSocket* socket, const qzNetAddress* address, uint32_t length);
qzStatus qzNetListen(qzNetSocket* socket, int32_t backlog);
// The new socket gets its own object. The peer's address is not written back
// (address and length may be null); qzNetGetSockName tells the local end.
qzStatus qzNetAccept(qzNetSocket* listener, qzNetSocket** accepted, qzNetAddress* address,
                     uint32_t* length);
qzStatus qzNetConnect(qzNetSocket* socket, const qzNetAddress* address, uint32_t length);
// The same, waiting at most `milliseconds` for the peer (QZ_TIMED_OUT after
// that); the socket is left blocking as it was.
qzStatus qzNetConnectWithin(qzNetSocket* socket, const qzNetAddress* address, uint32_t length,
                            uint32_t milliseconds);
// *length is the room at address (at least sizeof(qzNetAddress)); it is set
// to the size written.
qzStatus qzNetGetSockName(qzNetSocket* socket, qzNetAddress* address, uint32_t* length);
// The same for the peer's end of a connected socket.
qzStatus qzNetGetPeerName(qzNetSocket* socket, qzNetAddress* address, uint32_t* length);
// Sends all `length` octets, looping over short sends: the count sent, or a status.
int32_t qzNetSend(qzNetSocket* socket, const void* data, uint32_t length, int32_t flags);
// The same, waiting for room to send at most `milliseconds` in all: a peer
// that stops reading gives QZ_TIMED_OUT then, with part of the octets
// perhaps sent (the connection is out of step).
int32_t qzNetSendWithin(qzNetSocket* socket, const void* data, uint32_t length, int32_t flags,
                        uint32_t milliseconds);
// One receive of at most `size` octets: the count (0 at the end of the
// stream), or a status. A receive time-out is QZ_TIMED_OUT.
int32_t qzNetRecv(qzNetSocket* socket, void* buffer, uint32_t size, int32_t flags);
qzStatus qzNetSetLinger(qzNetSocket* socket, const qzNetLinger* linger);
// Bounds every later receive on the socket; 0 means no bound.
qzStatus qzNetSetRecvTimeout(qzNetSocket* socket, uint32_t milliseconds);
// Ends both directions now, as closing would (a reset when lingering is on
// with 0 seconds, else an orderly end): blocked and later receives and sends
// on the socket fail or see the end, while the descriptor stays open.
qzStatus qzNetShutdown(qzNetSocket* socket);
// Waits until the socket has something to receive (or has ended): QZ_OK, or
// QZ_TIMED_OUT after `milliseconds`.
qzStatus qzNetWaitReadable(qzNetSocket* socket, uint32_t milliseconds);
// Closes and frees the socket and nulls the caller's pointer.
qzStatus qzNetClose(qzNetSocket** socket);

qzStatus qzNetGetHostName(char* buffer, uint32_t size);
// IPv4 lookup of a host name or dotted address text; thread-safe.
qzStatus qzNetGetHostByName(const char* name, qzNetHostEntry* entry);
// Dotted text of an IPv4 address given in network order.
std::string qzNetAddrToString(uint32_t address);
