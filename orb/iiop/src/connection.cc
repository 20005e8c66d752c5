#include "iiop/connection.h"

#include "giop/connection_streams.h"
#include "iiop/streams.h"
#include "iiop/transport.h"

#include <algorithm>

namespace IIOP_Transport {

namespace {

// A blocking receive wakes at least this often, so a deadline is never
// overshot by more than a slice; closer to the deadline it waits with poll.
constexpr uint32_t kReceiveSliceMs = 250;

}  // namespace

ListeningPoint::ListeningPoint(const IIOP::ListenPoint& point, qzNetSocket* socket)
    : point_(point), socket_(socket) {
  qzNetSetRecvTimeout(socket_, kReceiveSliceMs);
}

ListeningPoint::~ListeningPoint() { qzNetClose(&socket_); }

// The list's reference goes last: whoever closes holds one of its own.
void ListeningPoint::shut_down() {
  qzNetShutdown(socket_);
  if (Info* info = transport()) info->forget(this);
}

// One system call in the usual case: a receive that blocks for at most a
// slice, which the deadline allows whole.
ListeningPoint::Raw ListeningPoint::receive_some(uint8_t* into, uint32_t maximum, Deadline deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Deadline::clock::now()).count();
    if (left <= 0) return Raw{0, true};
    if (left < kReceiveSliceMs && qzNetWaitReadable(socket_, uint32_t(left)) == QZ_TIMED_OUT) continue;
    const int32_t got = qzNetRecv(socket_, into, maximum, 0);
    if (got >= 0) return Raw{got, false};
    if (qzStatus(got) != QZ_TIMED_OUT) return Raw{-1, false};
  }
}

CDR::InStream* ListeningPoint::new_in_stream() { return GIOP_Transport::new_connection_in_stream<InStream>(this); }

CDR::OutStream* ListeningPoint::new_out_stream() { return out_.begin(this); }

bool ListeningPoint::finish_out_stream(CDR::OutStream* stream) { return out_.finish(this, stream); }

ListeningPoint* as_tcp(_Cindral_Transport_ListeningPoint* connection) {
  return dynamic_cast<ListeningPoint*>(connection);
}

}  // namespace IIOP_Transport
