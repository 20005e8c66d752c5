#include "os/net_status.h"

#include <cerrno>
#include <cstddef>

namespace {

constexpr uint32_t bit(qzNetOp op) { return uint32_t(op); }
// Event selection has its own short list (below); every other error from it
// is "system call failed".
constexpr uint32_t kAll = 0xFFFFFFFFu & ~bit(qzNetOp::EventSelect);

struct Row {
  int error;
  uint32_t ops;  // the operations this row speaks for
  qzStatus status;
};

// First match wins, so a row for particular operations goes before the
// general row of the same errno.
constexpr Row kRows[] = {
    // A non-blocking connect reports EINPROGRESS where Windows Sockets says "would block".
    {EINPROGRESS, bit(qzNetOp::Connect), QZ_WOULD_BLOCK},
    {EINPROGRESS, kAll, QZ_IN_PROGRESS},
    {EALREADY, bit(qzNetOp::Connect), QZ_IN_PROGRESS},
    {EAGAIN, bit(qzNetOp::Send) | bit(qzNetOp::Recv), QZ_IN_PROGRESS},
    {EAGAIN, bit(qzNetOp::Connect) | bit(qzNetOp::Accept), QZ_WOULD_BLOCK},
    {EINVAL, bit(qzNetOp::Accept), QZ_NOT_LISTENING},
    {EINVAL, bit(qzNetOp::Bind), QZ_ALREADY_BOUND},
    {EINVAL, bit(qzNetOp::SetSockOpt), QZ_NULL_ARGUMENT},
    {EINVAL, bit(qzNetOp::EventSelect), QZ_BAD_EVENT_SELECTION},
    {EINPROGRESS, bit(qzNetOp::EventSelect), QZ_IN_PROGRESS},
    {ENETDOWN, bit(qzNetOp::EventSelect), QZ_NET_DOWN},
    {ENOTSOCK, bit(qzNetOp::EventSelect), QZ_BAD_SOCKET},
    {EBADF, bit(qzNetOp::EventSelect), QZ_BAD_SOCKET},
    {EINVAL,
     bit(qzNetOp::Listen) | bit(qzNetOp::Connect) | bit(qzNetOp::Send) | bit(qzNetOp::Recv) |
         bit(qzNetOp::GetSockName),
     QZ_BAD_SOCKET},
    {ECONNABORTED, kAll, QZ_CONN_ABORTED},
    {ECONNREFUSED, kAll, QZ_CONN_REFUSED},
    {ECONNRESET, kAll, QZ_CONN_RESET},
    // Linux reports a send on a connection the peer has reset as EPIPE.
    {EPIPE, kAll, QZ_CONN_RESET},
    {ENETRESET, bit(qzNetOp::Send), QZ_CONN_RESET},
    {ENETRESET, bit(qzNetOp::Recv) | bit(qzNetOp::SetSockOpt), QZ_NET_RESET},
    // Linux also says it of a connect, where Windows does too.
    {EHOSTUNREACH, bit(qzNetOp::Connect) | bit(qzNetOp::Send), QZ_HOST_UNREACHABLE},
    {ENETDOWN, kAll, QZ_NET_DOWN},
    {ENETUNREACH, kAll, QZ_NET_UNREACHABLE},
    {ENOPROTOOPT, kAll, QZ_NO_PROTO_OPT},
    {ETIMEDOUT, kAll, QZ_TIMED_OUT},
    {EFAULT, bit(qzNetOp::SetSockOpt) | bit(qzNetOp::GetHostName) | bit(qzNetOp::GetHostByName),
     QZ_NULL_ARGUMENT},
    {EFAULT, bit(qzNetOp::Bind) | bit(qzNetOp::Connect) | bit(qzNetOp::GetSockName),
     QZ_BAD_ADDRESS_LENGTH},
    {EFAULT, bit(qzNetOp::Accept), QZ_BAD_ACCEPT_ADDRESS},
    {EFAULT, kAll, QZ_BAD_BUFFER},
    {EAFNOSUPPORT, bit(qzNetOp::Socket), QZ_FAMILY_NOT_SUPPORTED},
    {EAFNOSUPPORT, bit(qzNetOp::Connect), QZ_CONNECT_FAMILY_NOT_SUPPORTED},
    {EMSGSIZE, bit(qzNetOp::Recv), QZ_MESSAGE_TOO_LONG},
    {EMSGSIZE, bit(qzNetOp::Send), QZ_BAD_BUFFER},
    {EPROTONOSUPPORT, kAll, QZ_PROTOCOL_NOT_SUPPORTED},
    {EPROTOTYPE, kAll, QZ_WRONG_PROTOCOL},
    // A descriptor that is not a socket, or not open at all, is Windows' "not a socket".
    {ENOTSOCK, kAll, QZ_BAD_SOCKET},
    {EBADF, kAll, QZ_BAD_SOCKET},
    {EISCONN, kAll, QZ_ALREADY_CONNECTED},
    {ENOTCONN, kAll, QZ_NOT_CONNECTED},
    {EOPNOTSUPP, kAll, QZ_NOT_SUPPORTED_ON_SOCKET},
    {ESHUTDOWN, kAll, QZ_SOCKET_SHUT_DOWN},
    {EACCES, bit(qzNetOp::Connect) | bit(qzNetOp::Send), QZ_BAD_ADDRESS},
    // A local firewall refuses a connect with EPERM: access denied, as EACCES.
    {EPERM, bit(qzNetOp::Connect), QZ_BAD_ADDRESS},
    {EADDRINUSE, kAll, QZ_ADDRESS_IN_USE},
    {EADDRNOTAVAIL, kAll, QZ_ADDRESS_NOT_AVAILABLE},
    {ESOCKTNOSUPPORT, kAll, QZ_SOCKET_TYPE_NOT_SUPPORTED},
};

constexpr uint32_t kSocketCallFallback = bit(qzNetOp::Socket) | bit(qzNetOp::Bind) |
                                         bit(qzNetOp::Listen) | bit(qzNetOp::Accept) |
                                         bit(qzNetOp::Connect) | bit(qzNetOp::Send);

}  // namespace

qzStatus qzNetStatusFromErrno(qzNetOp op, int error) {
  for (const Row& row : kRows)
    if (row.error == error && (row.ops & bit(op)) != 0) return row.status;
  return (kSocketCallFallback & bit(op)) != 0 ? QZ_NO_MEMORY : QZ_SYSCALL_FAILED;
}
