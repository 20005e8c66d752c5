/*
 * Fetches a device's reference text over one short TCP connection: resolve the host, connect, send
 * a bare request header, read a four-octet length, then that many characters. fetch_ior_text opens
 * and closes the socket, and exchange does the talking in between. A successful connect enters the
 * address in a process-wide set, which later answers whether a host was reached. Failures come
 * back as BootstrapFailure values, with debugger lines marking how far the exchange got.
 */
#include "iiop/bootstrap.h"

#include "iiop/address.h"

#include "cdr/cdr_stream.h"
#include "giop/message.h"
#include "iop/sequence_stream.h"
#include "os/immortal.h"
#include "os/net.h"
#include "os/timeouts.h"
#include "platform/setting_report.h"
#include <arpa/inet.h>
#include "platform/debug_output.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

namespace IIOP {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex reached_mutex;
// Callers hold reached_mutex for as long as they use the returned reference.
std::set<uint32_t>& reached() { return qz_immortal<std::set<uint32_t>>(); }

void debug_line(const char* text) { OutputDebugStringA(text); }

// The number a connect failure is reported with, as the system's own
// sockets name it, and whether it means a firewall refused us.
struct ConnectError {
  qzStatus status;
  int32_t number;
};
constexpr ConnectError kConnectErrors[] = {
    {QZ_CONN_REFUSED, 10061},     {QZ_TIMED_OUT, 10060},        {QZ_NET_UNREACHABLE, 10051},
    {QZ_HOST_UNREACHABLE, 10065}, {QZ_NET_DOWN, 10050},         {QZ_CONN_RESET, 10054},
    {QZ_CONN_ABORTED, 10053},     {QZ_ADDRESS_NOT_AVAILABLE, 10049}, {QZ_NO_MEMORY, 10055},
    // A connect to a real address that is "access denied" (EACCES, EPERM)
    // is a local firewall's refusal: reported as such, not as a bad address.
    {QZ_BAD_ADDRESS, 5},
};
constexpr int32_t kNoPermissionErrors[] = {5, 31, 65, 1236, 1314, 10061};

BootstrapFailure resolve(const char* host, uint32_t& address) {
  switch (resolve_host(host, address)) {
    case HostLookup::Found: return BootstrapFailure::None;
    case HostLookup::NoSuchHost: return BootstrapFailure::BadParameter;
    // An address text that is not usable IPv4 counts as a communication failure, unlike a name
    // that does not resolve.
    case HostLookup::UnusableAddress: break;
  }
  return BootstrapFailure::CommunicationFailure;
}

// Receives exactly `size` octets, each receive bounded by the read time-out
// and all of them by the deadline.
bool receive_all(qzNetSocket* socket, uint8_t* into, uint32_t size, const BootstrapLimits& bounds,
                 Clock::time_point deadline) {
  uint32_t got = 0;
  // A receive may deliver fewer octets than asked for, so the time left is worked out anew for
  // each one. With a read time-out of 5000 ms and 1200 ms left, the next receive waits at most
  // 1200.
  while (got < size) {
    const uint32_t left = qzMsUntil(deadline);
    if (left == 0) return false;
    const uint32_t wait = std::min(bounds.read_timeout_ms, left);
    // The time left is not zero here, so the floor of 1 matters only for a configured read
    // time-out of 0, which ordinary sockets take as waiting without end.
    if (qzNetSetRecvTimeout(socket, std::max<uint32_t>(wait, 1)) != QZ_OK) return false;
    const int32_t n = qzNetRecv(socket, into + got, size - got, 0);
    // Zero means the peer closed early; a partial answer fails as a whole.
    if (n <= 0) return false;
    got += uint32_t(n);
  }
  return true;
}

// After the connect, a failure that nothing else reported is reported here.
BootstrapFailure lost() {
  debug_line("-->GetObjectReference set_exception COMM_FAILURE.\n");
  return BootstrapFailure::CommunicationFailure;
}

// The text is assigned only once the whole answer has arrived, so a failure leaves the caller's
// string as it was.
BootstrapFailure exchange(qzNetSocket* socket, uint32_t address, std::string& text) {
  const BootstrapLimits bounds = bootstrap_limits();
  // The address is already in network order; only the port needs converting.
  const qzNetAddress peer{sizeof(qzNetAddress), QZ_AF_INET, htons(bootstrap_port()), address};
  const qzStatus connected = qzNetConnectWithin(socket, &peer, sizeof peer, qzTimeoutMs(qzTimeout::Connect));
  if (connected != QZ_OK) {
    int32_t number = 0;
    const BootstrapFailure failure = connect_failure(connected, number);
    char line[96];
    std::snprintf(line, sizeof line, "-->GetObjectReference !connect return  error.[%d]\n", number);
    debug_line(line);
    std::printf("Connect fails with error [%d].\n", number);
    std::fflush(stdout);
    return failure;
  }
  debug_line("-->GetObjectReference connect == OK \n");
  {
    // Recorded before the request goes out, so the address counts as reached even if the rest of
    // the exchange fails. The block releases the mutex before any further network wait.
    std::lock_guard<std::mutex> hold(reached_mutex);
    reached().insert(address);
  }
  // Linger on with a time of zero makes the later close abort the connection with a reset, leaving
  // no TIME_WAIT state on this side.
  const qzNetLinger reset_on_close{1, 0};
  qzNetSetLinger(socket, &reset_on_close);

  const _IOP_OctetSeq request = GIOP::object_reference_request();
  if (request.length() != GIOP::kHeaderSize ||
      qzNetSend(socket, request.data(), request.length(), 0) != int32_t(request.length()))
    return lost();
  debug_line("-->GetObjectReference send == OK \n");

  // One deadline covers both reads together; it starts after the send, and the connect has its own
  // time-out.
  const auto deadline = Clock::now() + std::chrono::milliseconds(bounds.deadline_ms);
  uint8_t length_octets[4];
  if (!receive_all(socket, length_octets, 4, bounds, deadline)) return lost();
  // Big-endian, whatever order the request announced.
  const uint32_t length = uint32_t(length_octets[0]) << 24 | uint32_t(length_octets[1]) << 16 |
                          uint32_t(length_octets[2]) << 8 | uint32_t(length_octets[3]);
  // Octets 00 00 01 2C give 300. The bound is checked before the peer's number sizes the buffer.
  if (length == 0 || length > bounds.max_text) return lost();
  debug_line("-->GetObjectReference read_1 == OK \n");

  std::unique_ptr<uint8_t[]> answer(new (std::nothrow) uint8_t[length]);
  if (answer == nullptr || !receive_all(socket, answer.get(), length, bounds, deadline))
    return lost();
  debug_line("-->GetObjectReference read_2 == OK \n");
  text.assign(reinterpret_cast<const char*>(answer.get()), length);
  return BootstrapFailure::None;
}

}  // namespace

BootstrapFailure connect_failure(qzStatus status, int32_t& number) {
  // A status without a row in the table is reported by its own value.
  number = int32_t(status);
  for (const ConnectError& row : kConnectErrors)
    if (row.status == status) number = row.number;
  // QZ_CONN_REFUSED becomes 10061, which is listed, so it yields NoPermission; QZ_TIMED_OUT
  // becomes 10060 and yields CommunicationFailure.
  const bool refused = std::find(std::begin(kNoPermissionErrors), std::end(kNoPermissionErrors), number) !=
                       std::end(kNoPermissionErrors);
  return refused ? BootstrapFailure::NoPermission : BootstrapFailure::CommunicationFailure;
}

uint16_t bootstrap_port() {
  const char* named = std::getenv("SCANLINK_BOOTSTRAP_PORT");
  if (named == nullptr || *named == '\0') return kDefaultBootstrapPort;
  // Five digits at most cannot overflow, and the digit check keeps out the signs and spaces that
  // strtoul accepts. "70000" passes here but fails the range below, and "-1" becomes 0; both are
  // reported and give 9500.
  const unsigned long port = std::strlen(named) <= 5 && std::strspn(named, "0123456789") == std::strlen(named)
                                 ? std::strtoul(named, nullptr, 10)
                                 : 0;
  if (port >= 1 && port <= 65535) return uint16_t(port);
  platform::ReportUnusableSetting("SCANLINK_BOOTSTRAP_PORT", named, "not a port from 1 to 65535");
  return kDefaultBootstrapPort;
}

BootstrapFailure fetch_ior_text(const char* host, std::string& text) {
  if (host == nullptr) return BootstrapFailure::BadParameter;
  uint32_t address = 0;
  if (const BootstrapFailure bad = resolve(host, address); bad != BootstrapFailure::None) return bad;

  qzNetSocket* socket = nullptr;
  if (qzNetOpen(&socket, QZ_AF_INET, QZ_SOCK_STREAM, 0) != QZ_OK)
    return BootstrapFailure::CommunicationFailure;
  debug_line("-->GetObjectReference socket == VALID_SOCKET \n");
  // This value stands when the exchange throws before returning one.
  BootstrapFailure outcome = BootstrapFailure::CommunicationFailure;
  try {
    outcome = exchange(socket, address, text);
  } catch (const std::bad_alloc&) {
    // Out of memory is a failed exchange, and the socket is closed all the same.
  }
  qzNetClose(&socket);
  return outcome;
}

bool reached_by_bootstrap(uint32_t address) {
  std::lock_guard<std::mutex> hold(reached_mutex);
  return reached().count(address) != 0;
}

void forget_reached_addresses() {
  std::lock_guard<std::mutex> hold(reached_mutex);
  reached().clear();
}

}  // namespace IIOP
