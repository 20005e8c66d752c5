// A connection to a peer that the test plays in memory, for calls made
// through a GIOP client on it: it keeps the ids of the Requests written to
// it, hands its readers the Replies the test gives, and tells when a reader
// waits. Once made it allocates nothing, so every allocation of a call on it
// is the broker's own.
#pragma once
#include "cindral/arg_list.h"
#include "giop/connection.h"
#include "cindral/request.h"
#include "cindral/vek_env.h"
#include "iop/sequence_stream.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

class PlayedConnection : public GIOP_Transport::Connection {
 public:
  // A Reply to _is_a of NO_EXCEPTION and TRUE, in host byte order.
  static constexpr uint32_t kReplySize = 25;

  // With `answer_after` above 0 it answers each Request by itself once that
  // many have come and a reader waits: newest first, and a moment after the
  // last Request was written, so that by then its caller waits while another
  // thread reads, and is handed its Reply by that reader.
  explicit PlayedConnection(size_t answer_after = 0) : answer_after_(answer_after) {}

  CDR::InStream* new_in_stream() override { return nullptr; }
  CDR::OutStream* new_out_stream() override {
    lock_send();
    Stream* stream = new (std::nothrow) Stream(*this);
    if (stream == nullptr) unlock_send();
    return stream;
  }

  // Until a reader waits for octets; false when none comes.
  bool await_reader() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return readers_ > 0; });
  }
  // Until `count` Requests have been written; false when they do not come.
  bool await_requests(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(20), [&] { return written_ >= count; });
  }
  // The ids of the Requests written, in order.
  std::vector<uint32_t> ids() {
    std::lock_guard<std::mutex> hold(mutex_);
    return std::vector<uint32_t>(ids_.begin(), ids_.begin() + std::ptrdiff_t(written_));
  }
  // Answers what is not answered yet, so that no caller is left waiting.
  void answer_all() {
    std::lock_guard<std::mutex> hold(mutex_);
    answer(Clock::now());
  }
  // The first `count` octets of the Reply to `id`, for the readers now.
  void give_reply(uint32_t id, uint32_t count = kReplySize) {
    std::lock_guard<std::mutex> hold(mutex_);
    put_reply(id, count);
    changed_.notify_all();
  }

 protected:
  Raw receive_some(uint8_t* into, uint32_t maximum, Deadline deadline) override {
    std::unique_lock<std::mutex> hold(mutex_);
    ++readers_;
    changed_.notify_all();
    if (answer_after_ > 0 && written_ >= answer_after_) answer(Clock::now());
    while (!shut_ && (begin_ == end_ || Clock::now() < ready_at_) && Clock::now() < deadline)
      changed_.wait_until(hold, begin_ == end_ ? deadline : std::min(deadline, ready_at_));
    --readers_;
    if (shut_) return Raw{0, false};
    if (begin_ == end_) return Raw{0, true};
    const size_t count = std::min<size_t>(maximum, end_ - begin_);
    std::memcpy(into, incoming_.data() + begin_, count);
    begin_ += count;
    return Raw{int32_t(count), false};
  }
  void shut_down() override {
    std::lock_guard<std::mutex> hold(mutex_);
    shut_ = true;
    changed_.notify_all();
  }

 private:
  static constexpr auto kMoment = std::chrono::milliseconds(20);
  static constexpr size_t kMostRequests = 8;

  class Stream : public _IOP_SequenceOutStream {
   public:
    explicit Stream(PlayedConnection& owner) : _IOP_SequenceOutStream(256), owner_(owner) {}
    bool flush() override { return owner_.written(buffer_, length_); }

   private:
    PlayedConnection& owner_;
  };

  // A Request: its id follows the header and the empty service contexts.
  bool written(const uint8_t* message, uint32_t length) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (length < 20 || written_ == ids_.size()) return false;
    std::memcpy(&ids_[written_++], message + 16, 4);
    if (answer_after_ > 0 && written_ >= answer_after_ && readers_ > 0) answer(Clock::now() + kMoment);
    changed_.notify_all();
    return true;
  }

  // Under the mutex: a Reply to each Request not answered yet, newest first.
  void answer(Clock::time_point ready_at) {
    for (size_t i = written_; i > answered_; --i) put_reply(ids_[i - 1], kReplySize);
    answered_ = written_;
    ready_at_ = ready_at;
    changed_.notify_all();
  }

  // Under the mutex.
  void put_reply(uint32_t id, uint32_t count) {
    const uint32_t size = kReplySize - 12, none = 0;
    uint8_t reply[kReplySize] = {'G', 'I', 'O', 'P', 1, 0, CINDRAL_HOST_BYTE_ORDER, 1 /* Reply */};
    std::memcpy(reply + 8, &size, 4);
    std::memcpy(reply + 12, &none, 4);  // service contexts
    std::memcpy(reply + 16, &id, 4);
    std::memcpy(reply + 20, &none, 4);  // NO_EXCEPTION
    reply[24] = 1;
    count = std::min<uint32_t>(count, uint32_t(incoming_.size() - end_));
    std::memcpy(incoming_.data() + end_, reply, std::min(count, kReplySize));
    end_ += std::min(count, kReplySize);
  }

  const size_t answer_after_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<uint32_t, kMostRequests> ids_{};
  size_t written_ = 0;
  size_t answered_ = 0;
  std::array<uint8_t, 2 * kMostRequests * kReplySize> incoming_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  Clock::time_point ready_at_{};
  int readers_ = 0;
  bool shut_ = false;
};

// One _is_a call, made ready before it is made (and before its allocations
// are counted).
struct IsACall {
  explicit IsACall(const _Cindral_Object& target) : body(target, operation, &arguments, env.call_info()) {
    arguments.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_boolean(&answer),
                                         CINDRAL_BORROW);
    arguments.element(0)->set(_Cindral_String("repository_id"), CINDRAL_ARG_IN,
                              _Cindral_ValueHolder::from_object(&asked), CINDRAL_BORROW);
  }
  int32_t answer = -1;
  _Cindral_String asked{"IDL:Device:1.0"};
  _Cindral_String operation{"_is_a"};
  _VEK_FixedArgList<1> arguments;
  _VEK_Environment env;
  _Cindral_Request::Body body;
};
