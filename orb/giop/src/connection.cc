#include "giop/connection.h"

#include "pending_request.h"

namespace GIOP_Transport {

// After the closed flag is set: a call enlisted later is refused, one
// enlisted before is failed here.
void Connection::on_close() {
  std::lock_guard<std::mutex> hold(role_mutex_);
  while (PendingRequest* call = pending_) {
    pending_ = call->next_;
    call->next_ = nullptr;
    call->closed_under_it_ = true;
    call->done_ = true;
    call->signal_.notify_one();
  }
}

template <class Match>
PendingRequest* Connection::take_out(Match match) {
  for (PendingRequest** link = &pending_; *link != nullptr; link = &(*link)->next_) {
    PendingRequest* call = *link;
    if (!match(*call)) continue;
    *link = call->next_;
    call->next_ = nullptr;
    return call;
  }
  return nullptr;
}

bool Connection::enlist(PendingRequest& call) {
  std::lock_guard<std::mutex> hold(role_mutex_);
  if (closed()) return false;
  // A wrapped id counter may repeat an id still awaited: each call is
  // entered all the same (so each can be taken out again); a Reply goes to
  // the newest.
  call.next_ = pending_;
  pending_ = &call;
  return true;
}

bool Connection::withdraw(PendingRequest& call) {
  std::lock_guard<std::mutex> hold(role_mutex_);
  return take_out([&](const PendingRequest& each) { return &each == &call; }) != nullptr;
}

PendingRequest* Connection::claim(uint32_t id) {
  std::lock_guard<std::mutex> hold(role_mutex_);
  return take_out([&](const PendingRequest& each) { return each.id() == id; });
}

Connection::Turn Connection::await_turn(PendingRequest& call, Deadline deadline) {
  std::unique_lock<std::mutex> hold(role_mutex_);
  for (;;) {
    if (call.done_) return Turn::kDone;
    if (!reading_) {  // the usual case: nobody else reads, nothing to wait for
      reading_ = true;
      return Turn::kRead;
    }
    if (call.signal_.wait_until(hold, deadline) == std::cv_status::timeout && !call.done_ && reading_)
      return Turn::kTimedOut;
  }
}

// A call that waits for the role is in the table: a reader that claimed it
// signals it as its turn ends, and a close as it fails it. So waking every
// call of the table wakes every waiter, and needs no list of its own.
void Connection::wake_waiters() {
  reading_ = false;
  for (PendingRequest* call = pending_; call != nullptr; call = call->next_) call->signal_.notify_one();
}

void Connection::end_turn(PendingRequest* handed) {
  std::lock_guard<std::mutex> hold(role_mutex_);
  if (handed != nullptr) {
    handed->done_ = true;
    handed->signal_.notify_one();
  }
  wake_waiters();
}

bool Connection::end_turn_with_own(PendingRequest& own) {
  std::lock_guard<std::mutex> hold(role_mutex_);
  const bool ours = take_out([&](const PendingRequest& each) { return &each == &own; }) != nullptr;
  wake_waiters();
  return ours;
}

bool Connection::await_completion(PendingRequest& call, Deadline deadline) {
  std::unique_lock<std::mutex> hold(role_mutex_);
  return call.signal_.wait_until(hold, deadline, [&] { return call.done_; });
}

}  // namespace GIOP_Transport
