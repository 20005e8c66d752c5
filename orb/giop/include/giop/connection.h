// A connection that GIOP calls are made on: the transport's connection with
// the table of calls awaiting a Reply and the read role. One thread at a
// time reads for everyone who waits on the connection, whichever client on
// it made the call; each waiter learns of its own Reply through its latched
// signal, without waiting for anyone's read. The table, the role and every
// call's signal share one mutex, so a call enters the table in one step and
// a reader settles its own Reply and gives up the role in one. The table is
// linked through the calls themselves: entering it allocates nothing, so it
// cannot fail half way.
#pragma once
#include "cindral/connection.h"
#include "cindral/counted.h"

#include <cstdint>
#include <mutex>

namespace GIOP_Transport {

class PendingRequest;

class Connection : public _Cindral_Transport_ListeningPoint {
 public:
  // What a wait for the read role ended with.
  enum class Turn {
    kDone,      // the waiter's call was signalled
    kRead,      // the caller holds the read role: read, then end_turn
    kTimedOut,  // the deadline passed first
  };

  // Enters the call under its request id (it cannot run out of room);
  // false once the connection is closed.
  bool enlist(PendingRequest& call);
  // Takes the call out again; false when a reader or a close has taken it
  // on: it will be signalled, and may not go before (await_completion).
  bool withdraw(PendingRequest& call);
  // Takes out the call whose Reply this is, for the reader to hand it on
  // (end_turn(handed)); null when no call awaits it.
  PendingRequest* claim(uint32_t id);

  // The read role. Waits until the call is signalled, or the role is free
  // (then taken: kRead), or the deadline passes.
  Turn await_turn(PendingRequest& call, Deadline deadline);
  // Gives the role up and wakes the waiters, so one of them reads next;
  // first signals `handed`, a call whose Reply the reader claimed and read.
  void end_turn(PendingRequest* handed = nullptr);
  // The reader read its own Reply: takes its call out of the table and
  // gives the role up in one step. false when a close took the call first
  // (it is signalled then: the next await_turn says kDone).
  bool end_turn_with_own(PendingRequest& own);
  // Waits for a call that a reader or a close has taken on and will signal
  // once it is done with it; false when the deadline came first.
  bool await_completion(PendingRequest& call, Deadline deadline);

 protected:
  // Fails every call in the table: the connection was closed under them.
  void on_close() override;

 private:
  // Under the role mutex: gives the role up and wakes every call waiting
  // for it, so one of them reads next.
  void wake_waiters();
  // Under the role mutex: unlinks the first call in the table that `match`
  // picks out; null when none.
  template <class Match>
  PendingRequest* take_out(Match match);

  std::mutex role_mutex_;  // the table, the role and every call's signal
  PendingRequest* pending_ = nullptr;  // the newest call first
  bool reading_ = false;
};

using ConnectionRef = _Cindral_Counted<Connection>;

}  // namespace GIOP_Transport
