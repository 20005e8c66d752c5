// The one mapping of the system's error numbers onto the layer's status
// codes. The same errno can mean different things to different calls (EINVAL
// from accept is "not listening", from bind "already bound"), so the lookup is
// by operation; an errno that an operation does not list gives that
// operation's fallback.
#pragma once
#include "os/status.h"

enum class qzNetOp : uint32_t {
  Socket = 1u << 0,
  Bind = 1u << 1,
  Listen = 1u << 2,
  Accept = 1u << 3,
  Connect = 1u << 4,
  Send = 1u << 5,
  Recv = 1u << 6,
  GetSockName = 1u << 7,
  SetSockOpt = 1u << 8,
  EventSelect = 1u << 9,
  GetHostName = 1u << 10,
  GetHostByName = 1u << 11,
};

qzStatus qzNetStatusFromErrno(qzNetOp op, int error);
