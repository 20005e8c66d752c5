#include "iiop/connection.h"

#include "iiop/streams.h"

#include <new>

namespace IIOP_Transport {

ListeningPoint::ListeningPoint(const IIOP::ListenPoint& point, qzNetSocket* socket)
    : point_(point), socket_(socket) {}

ListeningPoint::~ListeningPoint() { close(); }

qzNetSocket* ListeningPoint::socket() const {
  TVM_MutexLock hold(&mutex_);
  return socket_;
}

bool ListeningPoint::closed() const { return socket() == nullptr; }

void ListeningPoint::close() {
  TVM_MutexLock hold(&mutex_);
  if (socket_ != nullptr) qzNetClose(&socket_);
}

CDR::InStream* ListeningPoint::new_in_stream() {
  qzNetSocket* open = socket();
  return open != nullptr ? new (std::nothrow) InStream(open) : nullptr;
}

CDR::OutStream* ListeningPoint::new_out_stream() {
  lock_send();
  qzNetSocket* open = socket();
  CDR::OutStream* stream = open != nullptr ? new (std::nothrow) OutStream(open) : nullptr;
  if (stream == nullptr) unlock_send();
  return stream;
}

ListeningPoint* as_tcp(_Cindral_Transport_ListeningPoint* connection) {
  return dynamic_cast<ListeningPoint*>(connection);
}

}  // namespace IIOP_Transport
