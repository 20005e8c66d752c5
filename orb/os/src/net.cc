/*
 * Wraps the system's socket calls behind functions that take a qzNetSocket and answer with a
 * qzStatus, or with an int32_t that holds either an octet count or a status. Arguments are checked
 * first, addresses are converted to and from IPv4 form, and the errno of a failed call is
 * translated together with the operation, since one errno can mean different things for different
 * calls. A socket object comes from qzNetOpen or qzNetAccept, owns its descriptor and ends in
 * qzNetClose. Nothing here takes a lock, so callers must keep a close from overlapping other uses
 * of the same object.
 */
#include "os/net.h"

#include "net_socket.h"
#include "os/net_status.h"
#include "os/timeouts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs a system call again for as long as a signal interrupts it.
template <class Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Must run before any other call that can change errno, as it reads the value the failed call
// left.
qzStatus fail(qzNetOp op) { return qzNetStatusFromErrno(op, errno); }

int32_t fail_count(qzNetOp op) { return int32_t(fail(op)); }

sockaddr_in to_system(const qzNetAddress& address) {
  sockaddr_in out{};
  out.sin_family = address.family;
  // Port and address are copied without a byte swap, so a qzNetAddress must already hold both in
  // network byte order.
  out.sin_port = address.port;
  out.sin_addr.s_addr = address.address;
  return out;
}

qzStatus check_address(const qzNetAddress* address, uint32_t length) {
  if (address == nullptr) return QZ_BAD_ADDRESS;
  if (length < sizeof(qzNetAddress)) return QZ_BAD_ADDRESS_LENGTH;
  return QZ_OK;
}

// A connect that is going on in the background (interrupted by a signal, or
// on a non-blocking socket): wait for it to finish, at most `wait_ms` (-1: no
// bound), and take its outcome.
qzStatus finish_connect(int fd, int wait_ms) {
  pollfd one{fd, POLLOUT, 0};
  const int ready = retry_interrupted([&] { return poll(&one, 1, wait_ms); });
  if (ready < 0) return fail(qzNetOp::Connect);
  if (ready == 0) return QZ_TIMED_OUT;
  // POLLOUT is raised whether the connect succeeded or failed, so SO_ERROR has to tell which. A
  // refused connect leaves ECONNREFUSED there, which becomes QZ_CONN_REFUSED.
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(qzNetOp::Connect);
  return error == 0 ? QZ_OK : qzNetStatusFromErrno(qzNetOp::Connect, error);
}

// Gives a new descriptor its socket object; a failed call (fd < 0) gives its status.
qzStatus wrap_descriptor(qzNetSocket** out, int fd, qzNetOp op) {
  if (fd < 0) return fail(op);
  qzNetSocket* made = new (std::nothrow) qzNetSocket;
  if (made == nullptr) {
    // The descriptor has no owner yet and would leak if it were not closed here.
    close(fd);
    return QZ_NO_MEMORY;
  }
  made->fd = fd;
  *out = made;
  return QZ_OK;
}

// Tells a receive that was asked not to wait from one whose receive time-out ran out, as both end
// in EAGAIN. If the mode can't be read, the socket counts as blocking.
bool receive_would_block(int fd, int32_t flags) {
  if ((flags & MSG_DONTWAIT) != 0) return true;
  const int mode = fcntl(fd, F_GETFL);
  return mode >= 0 && (mode & O_NONBLOCK) != 0;
}

}  // namespace

qzStatus qzNetOpen(qzNetSocket** socket, int32_t family, int32_t type, int32_t protocol) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  *socket = nullptr;
  return wrap_descriptor(socket, ::socket(family, type | SOCK_CLOEXEC, protocol), qzNetOp::Socket);
}

qzStatus qzNetBind(qzNetSocket* socket, const qzNetAddress* address, uint32_t length) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  if (const qzStatus bad = check_address(address, length); bad != QZ_OK) return bad;
  const sockaddr_in system = to_system(*address);
  if (bind(socket->fd, reinterpret_cast<const sockaddr*>(&system), sizeof system) != 0)
    return fail(qzNetOp::Bind);
  return QZ_OK;
}

qzStatus qzNetListen(qzNetSocket* socket, int32_t backlog) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  return listen(socket->fd, backlog) == 0 ? QZ_OK : fail(qzNetOp::Listen);
}

qzStatus qzNetAccept(qzNetSocket* listener, qzNetSocket** accepted, qzNetAddress*, uint32_t*) {
  if (listener == nullptr || accepted == nullptr) return QZ_BAD_SOCKET;
  *accepted = nullptr;
  const int fd =
      retry_interrupted([&] { return accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC); });
  return wrap_descriptor(accepted, fd, qzNetOp::Accept);
}

qzStatus qzNetConnect(qzNetSocket* socket, const qzNetAddress* address, uint32_t length) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  if (const qzStatus bad = check_address(address, length); bad != QZ_OK) return bad;
  const sockaddr_in system = to_system(*address);
  if (connect(socket->fd, reinterpret_cast<const sockaddr*>(&system), sizeof system) == 0)
    return QZ_OK;
  // POSIX has a second connect fail with EALREADY while the first is still going on, so the
  // outcome is awaited and the call is not repeated.
  if (errno == EINTR) return finish_connect(socket->fd, -1);
  return fail(qzNetOp::Connect);
}

qzStatus qzNetConnectWithin(qzNetSocket* socket, const qzNetAddress* address, uint32_t length,
                            uint32_t milliseconds) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  if (const qzStatus bad = check_address(address, length); bad != QZ_OK) return bad;
  // Non-blocking mode makes connect return at once with EINPROGRESS, so that poll can bound the
  // wait. The mode belongs to the open socket and not to this call, so other threads using it see
  // the change until it is put back.
  const int mode = fcntl(socket->fd, F_GETFL);
  if (mode < 0 || fcntl(socket->fd, F_SETFL, mode | O_NONBLOCK) != 0) return fail(qzNetOp::Connect);
  const sockaddr_in system = to_system(*address);
  qzStatus status = QZ_OK;
  if (connect(socket->fd, reinterpret_cast<const sockaddr*>(&system), sizeof system) != 0) {
    // poll takes an int and reads a negative one as no bound, so larger values are capped at
    // INT_MAX.
    const int wait = int(std::min<uint32_t>(milliseconds, uint32_t(INT_MAX)));
    status = errno == EINPROGRESS || errno == EINTR ? finish_connect(socket->fd, wait) : fail(qzNetOp::Connect);
  }
  // Restored on success and failure alike. After QZ_TIMED_OUT the descriptor is still open and the
  // connect attempt has not been called off.
  fcntl(socket->fd, F_SETFL, mode);
  return status;
}

namespace {

// getsockname and getpeername answer alike.
qzStatus get_name(int (*call)(int, sockaddr*, socklen_t*), qzNetSocket* socket, qzNetAddress* address,
                  uint32_t* length) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  if (address == nullptr) return QZ_BAD_ADDRESS;
  // On entry *length is the room the caller has, on success the size written; a failure leaves
  // both outputs as they were.
  if (length == nullptr || *length < sizeof(qzNetAddress)) return QZ_BAD_ADDRESS_LENGTH;
  sockaddr_in system{};
  socklen_t size = sizeof system;
  if (call(socket->fd, reinterpret_cast<sockaddr*>(&system), &size) != 0) return fail(qzNetOp::GetSockName);
  *address = qzNetAddress{sizeof(qzNetAddress), uint8_t(system.sin_family), system.sin_port,
                          system.sin_addr.s_addr};
  *length = sizeof(qzNetAddress);
  return QZ_OK;
}

}  // namespace

qzStatus qzNetGetSockName(qzNetSocket* socket, qzNetAddress* address, uint32_t* length) {
  return get_name(getsockname, socket, address, length);
}

qzStatus qzNetGetPeerName(qzNetSocket* socket, qzNetAddress* address, uint32_t* length) {
  return get_name(getpeername, socket, address, length);
}

namespace {

// Waits until the socket has room to send (or has failed), at most until
// `deadline`: false once it has passed.
bool wait_writable(int fd, Clock::time_point deadline) {
  for (;;) {
    // The time left is worked out anew after each interruption, so signals can't stretch the wait
    // past the deadline.
    const uint32_t left = qzMsUntil(deadline);
    if (left == 0) return false;
    pollfd one{fd, POLLOUT, 0};
    const int ready = poll(&one, 1, int(std::min<uint32_t>(left, INT_MAX)));
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // the send says what happened
  }
}

// Every octet, looping over short sends. With a deadline no send blocks:
// each waits for room only until then.
int32_t send_all(qzNetSocket* socket, const void* data, uint32_t length, int32_t flags,
                 const Clock::time_point* deadline) {
  if (socket == nullptr) return int32_t(QZ_BAD_SOCKET);
  if (data == nullptr || length > uint32_t(INT32_MAX)) return int32_t(QZ_BAD_BUFFER);
  if (deadline != nullptr) flags |= MSG_DONTWAIT;
  const char* next = static_cast<const char*>(data);
  uint32_t left = length;
  // The position and the remainder move together: if 1000 octets are asked for and 600 go out, the
  // next turn sends 400 from offset 600. A length of 0 skips the loop and returns 0.
  while (left > 0) {
    // MSG_NOSIGNAL turns the SIGPIPE of a broken connection into EPIPE, which is reported as
    // QZ_CONN_RESET.
    const ssize_t sent =
        retry_interrupted([&] { return send(socket->fd, next, left, flags | MSG_NOSIGNAL); });
    if (sent >= 0) {
      next += sent;
      left -= uint32_t(sent);
    } else if (deadline == nullptr || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      return fail_count(qzNetOp::Send);
    } else if (!wait_writable(socket->fd, *deadline)) {
      return int32_t(QZ_TIMED_OUT);
    }
  }
  return int32_t(length);
}

}  // namespace

int32_t qzNetSend(qzNetSocket* socket, const void* data, uint32_t length, int32_t flags) {
  return send_all(socket, data, length, flags, nullptr);
}

int32_t qzNetSendWithin(qzNetSocket* socket, const void* data, uint32_t length, int32_t flags,
                        uint32_t milliseconds) {
  // One deadline covers the whole transfer, however many sends it takes. The first send comes
  // before any look at the clock, so 0 milliseconds still sends what fits at once.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  return send_all(socket, data, length, flags, &deadline);
}

int32_t qzNetRecv(qzNetSocket* socket, void* buffer, uint32_t size, int32_t flags) {
  if (socket == nullptr) return int32_t(QZ_BAD_SOCKET);
  if (buffer == nullptr) return int32_t(QZ_BAD_BUFFER);
  // The count has to fit the int32_t result, so the rest of a larger buffer stays unused.
  if (size > uint32_t(INT32_MAX)) size = uint32_t(INT32_MAX);
  const ssize_t got = retry_interrupted([&] { return recv(socket->fd, buffer, size, flags); });
  if (got >= 0) return int32_t(got);
  // A blocking socket says EAGAIN only when its receive time-out ran out.
  if ((errno == EAGAIN || errno == EWOULDBLOCK) && !receive_would_block(socket->fd, flags))
    return int32_t(qzNetStatusFromErrno(qzNetOp::Recv, ETIMEDOUT));
  return fail_count(qzNetOp::Recv);
}

qzStatus qzNetSetLinger(qzNetSocket* socket, const qzNetLinger* linger) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  if (linger == nullptr) return QZ_NULL_OPTION;
  const ::linger value{linger->on, linger->seconds};
  if (setsockopt(socket->fd, SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0)
    return fail(qzNetOp::SetSockOpt);
  return QZ_OK;
}

qzStatus qzNetSetRecvTimeout(qzNetSocket* socket, uint32_t milliseconds) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  // 1500 ms becomes 1 s and 500000 us. The kernel takes zero in both fields as no time-out, so 0
  // lets a receive block without bound.
  const timeval value{time_t(milliseconds / 1000u), suseconds_t(milliseconds % 1000u) * 1000};
  if (setsockopt(socket->fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0)
    return fail(qzNetOp::SetSockOpt);
  return QZ_OK;
}

// Ends traffic both ways but keeps the object and its descriptor, which qzNetClose must still
// release. If the linger setting can't be read or the association can't be dissolved, the orderly
// shutdown is used instead.
qzStatus qzNetShutdown(qzNetSocket* socket) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  linger lingering{};
  socklen_t size = sizeof lingering;
  if (getsockopt(socket->fd, SOL_SOCKET, SO_LINGER, &lingering, &size) == 0 && lingering.l_onoff != 0 &&
      lingering.l_linger == 0) {
    // An abortive close resets the connection. Dissolving the association
    // does that now and keeps the descriptor for the threads that hold it;
    // an orderly shutdown here would show the peer an end before the reset.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    if (connect(socket->fd, &unspecified, sizeof unspecified) == 0) return QZ_OK;
  }
  return shutdown(socket->fd, SHUT_RDWR) == 0 ? QZ_OK : fail(qzNetOp::Send);
}

qzStatus qzNetWaitReadable(qzNetSocket* socket, uint32_t milliseconds) {
  if (socket == nullptr) return QZ_BAD_SOCKET;
  // Data, an end from the peer and a socket error all make poll return above 0, so QZ_OK promises
  // only that a receive has something to report. 0 milliseconds looks once and returns.
  pollfd one{socket->fd, POLLIN, 0};
  const int wait = int(std::min<uint32_t>(milliseconds, uint32_t(INT_MAX)));
  const int ready = retry_interrupted([&] { return poll(&one, 1, wait); });
  if (ready < 0) return fail(qzNetOp::Recv);
  return ready == 0 ? QZ_TIMED_OUT : QZ_OK;
}

qzStatus qzNetClose(qzNetSocket** socket) {
  if (socket == nullptr || *socket == nullptr) return QZ_BAD_SOCKET;
  // No retry on EINTR: Linux has released the descriptor whatever close says.
  const bool closed = close((*socket)->fd) == 0 || errno == EINTR;
  delete *socket;
  *socket = nullptr;
  return closed ? QZ_OK : QZ_SYSCALL_FAILED;
}

qzStatus qzNetGetHostName(char* buffer, uint32_t size) {
  if (buffer == nullptr) return QZ_NULL_ARGUMENT;
  return gethostname(buffer, size) == 0 ? QZ_OK : fail(qzNetOp::GetHostName);
}

qzStatus qzNetGetHostByName(const char* name, qzNetHostEntry* entry) {
  if (name == nullptr || entry == nullptr) return QZ_NULL_ARGUMENT;
  constexpr size_t kLargestScratch = 64 * 1024;
  std::vector<char> scratch(1024);
  hostent result{};
  hostent* found = nullptr;
  int lookup_error = 0;
  // ERANGE means the scratch space was too small. It doubles from 1024 up to 65536 octets, and a
  // lookup that still doesn't fit fails.
  for (;;) {
    const int rc =
        gethostbyname_r(name, &result, scratch.data(), scratch.size(), &found, &lookup_error);
    if (rc != ERANGE) break;
    if (scratch.size() >= kLargestScratch) return QZ_SYSCALL_FAILED;
    scratch.resize(scratch.size() * 2);
  }
  // The resolver's own codes (h_errno) are not errno values: all are "call failed".
  if (found == nullptr) return QZ_SYSCALL_FAILED;
  // The strings and addresses that the result points to lie in the scratch space, which is freed
  // on return, so they are copied. Filling a local first leaves *entry alone if an allocation
  // throws.
  qzNetHostEntry copy;
  copy.name = found->h_name != nullptr ? found->h_name : "";
  for (char** alias = found->h_aliases; alias != nullptr && *alias != nullptr; ++alias)
    copy.aliases.emplace_back(*alias);
  copy.address_type = found->h_addrtype;
  copy.address_length = found->h_length;
  for (char** address = found->h_addr_list; address != nullptr && *address != nullptr; ++address)
    copy.addresses.emplace_back(*address, *address + found->h_length);
  *entry = std::move(copy);
  return QZ_OK;
}

std::string qzNetAddrToString(uint32_t address) {
  in_addr value{};
  value.s_addr = address;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}
