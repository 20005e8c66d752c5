// How a transport's connection makes its message streams: none once the
// connection is closed, and an output stream only under the send lock,
// which goes back when no stream can be made.
#pragma once
#include "cdr/cdr_stream.h"

#include <new>

namespace GIOP_Transport {

template <class Stream, class Connection>
CDR::InStream* new_connection_in_stream(Connection* connection) {
  return connection->closed() ? nullptr : new (std::nothrow) Stream(connection);
}

template <class Stream, class Connection>
CDR::OutStream* new_connection_out_stream(Connection* connection) {
  connection->lock_send();
  CDR::OutStream* stream = connection->closed() ? nullptr : new (std::nothrow) Stream(connection);
  if (stream == nullptr) connection->unlock_send();
  return stream;
}

}  // namespace GIOP_Transport
