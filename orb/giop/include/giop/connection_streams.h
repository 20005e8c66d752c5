// How a transport's connection makes its message streams: none once the
// connection is closed, and an output stream only under the send lock,
// which goes back when no stream can be had.
#pragma once
#include "cdr/cdr_stream.h"

#include <memory>
#include <new>

namespace GIOP_Transport {

template <class Stream, class Connection>
CDR::InStream* new_connection_in_stream(Connection* connection) {
  return connection->closed() ? nullptr : new (std::nothrow) Stream(connection);
}

// The output stream a connection keeps: its messages are written one at a
// time under the send lock, so one stream and its buffer serve them all.
// The stream does not count the connection (the connection owns it). A
// message begun on a thread that is still writing one gets a fresh stream.
template <class Stream>
class KeptOutStream {
 public:
  // Takes the send lock and begins a message on the stream.
  template <class Connection>
  CDR::OutStream* begin(Connection* connection) {
    connection->lock_send();
    Stream* stream = nullptr;
    if (!connection->closed()) {
      if (kept_ == nullptr) kept_.reset(new (std::nothrow) Stream(connection));
      stream = kept_ != nullptr && !in_use_ ? kept_.get() : new (std::nothrow) Stream(connection);
    }
    if (stream == nullptr) {
      connection->unlock_send();
      return nullptr;
    }
    in_use_ = in_use_ || stream == kept_.get();
    stream->begin_message();
    return stream;
  }

  // Flushes and ends the message begun on `stream`, and gives back the send
  // lock; whether the message went out whole.
  template <class Connection>
  bool finish(Connection* connection, CDR::OutStream* stream) {
    auto* ours = static_cast<Stream*>(stream);
    const bool flushed = ours != nullptr && ours->flush();
    if (ours != nullptr) ours->end_message();
    if (ours != nullptr && ours == kept_.get())
      in_use_ = false;
    else
      delete ours;
    connection->unlock_send();
    return flushed;
  }

 private:
  std::unique_ptr<Stream> kept_;
  bool in_use_ = false;  // under the send lock
};

}  // namespace GIOP_Transport
