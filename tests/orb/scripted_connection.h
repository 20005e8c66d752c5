// A connection for server tests: the messages it reads are octets given
// in advance, and every message written to it is kept whole.
#pragma once
#include "cindral/transport.h"
#include "giop/transport_stream.h"
#include "iop/sequence_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

class ScriptedConnection : public _Cindral_Transport_ListeningPoint {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit ScriptedConnection(Bytes incoming) : incoming_(std::move(incoming)) {}

  CDR::InStream* new_in_stream() override { return new GIOP_Transport::ConnectionInStream(this); }
  CDR::OutStream* new_out_stream() override {
    lock_send();
    return new Collect(*this);
  }

  // Octets of the incoming script not read yet.
  size_t unread() { return incoming_.size() - next_ + buffered(); }

  std::vector<Bytes> sent;

 protected:
  // The script, in pieces of at most `maximum`; its end is the peer's.
  Raw receive_some(uint8_t* into, uint32_t maximum, Deadline) override {
    const size_t n = std::min<size_t>(maximum, incoming_.size() - next_);
    if (n > 0) std::memcpy(into, incoming_.data() + next_, n);
    next_ += n;
    return Raw{int32_t(n), false};
  }
  void shut_down() override {}

 private:
  class Collect : public _IOP_SequenceOutStream {
   public:
    explicit Collect(ScriptedConnection& owner) : _IOP_SequenceOutStream(64), owner_(owner) {}
    ~Collect() override {
      if (flushed_ && length_ > 0) owner_.sent.emplace_back(buffer_, buffer_ + length_);
    }
    bool flush() override { return flushed_ = true; }

   private:
    ScriptedConnection& owner_;
    bool flushed_ = false;
  };

  Bytes incoming_;
  size_t next_ = 0;
};
