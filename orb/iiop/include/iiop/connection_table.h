// The TCP connection table: one entry per host text and port, shared by
// every TCP profile that names them, holding the client bound to that peer.
// So all references to one device go over one connection. Its entries'
// mutexes are the broker's own: an entry whose mutexes cannot be made is
// refused, and so are the peer's references.
#pragma once
#include "giop/connection_table.h"
#include "iiop/connection.h"
#include "os/mutex.h"

namespace IIOP {

using ConnectionEntry = GIOP_Transport::ConnectionEntry<ListenPoint, TVM_Mutex>;

}  // namespace IIOP
