// A call to a device that misbehaves fails with the right exception within
// its bound, leaves no descriptor behind, never reconnects behind the
// caller's back, and holds up no call to a healthy device meanwhile.
#include "scanner_peer.h"

#include "hand_written_peer.h"
#include "open_descriptors.h"
#include "wait_until.h"
#include "played_connection.h"

#include "cindral/call_info.h"
#include "sim/ior.h"
#include "os/timeouts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace wire;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Kind = _Cindral_SystemException::Kind;

constexpr uint32_t kNo = _Cindral_CompletionStatus::COMPLETED_NO;
constexpr uint32_t kMaybe = _Cindral_CompletionStatus::COMPLETED_MAYBE;

// A Reply to _is_a, little-endian, of unknown size: header, then body.
Bytes ReplyHeader(uint32_t id) { return Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(0xFFFFFFFF), Le(0), Le(id), Le(0)}); }
Bytes IsAReply(uint32_t id, bool answer) { return Cat({ReplyHeader(id), {uint8_t(answer ? 1 : 0)}}); }

_VEK_Object ReferenceTo(uint16_t port) {
  const std::string text = sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", port, "peer", "Device"));
  _VEK_Environment env;
  return _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
}

// Calls a healthy device over and over on a thread of its own, and keeps
// when each call began and ended.
class HealthyCaller {
 public:
  explicit HealthyCaller(std::function<bool()> call) : call_(std::move(call)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto start = Clock::now();
        const bool ok = call_();
        const auto end = Clock::now();
        std::lock_guard<std::mutex> hold(mutex_);
        if (!ok) ++failures_;
        calls_.push_back({start, end});
      }
    });
  }
  ~HealthyCaller() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int failures() {
    std::lock_guard<std::mutex> hold(mutex_);
    return failures_;
  }
  // Calls begun after `from` and back before `to`.
  int calls_within(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> hold(mutex_);
    return int(std::count_if(calls_.begin(), calls_.end(),
                             [&](const Span& call) { return call.start > from && call.end < to; }));
  }

 private:
  struct Span {
    Clock::time_point start;
    Clock::time_point end;
  };
  std::function<bool()> call_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Span> calls_;
  int failures_ = 0;
  std::thread thread_;
};

class ConnectionFaults : public ScannerPeer {
 protected:
  void SetUp() override {
    ScannerPeer::SetUp();
    qzSetTimeoutMs(qzTimeout::Connect, kConnectMs);
  }
  void TearDown() override {
    qzResetTimeouts();
    ScannerPeer::TearDown();
  }
  static constexpr uint32_t kConnectMs = 2000;
  static constexpr int kTrickleMs = 2000;  // between two octets of a reply
  // Far longer than a call that fails at once takes, even on a loaded machine.
  static constexpr uint32_t kLongReadMs = 30000;
};

TEST_F(ConnectionFaults, EachMisbehavingPeerFailsInBoundAndAlone) {
  const _VEK_Object healthy = Bootstrap();
  _VEK_Environment warm;
  ASSERT_EQ(IsA(healthy, "IDL:Device:1.0", warm), 1);  // its connection is open before the counts

  struct Row {
    const char* name;
    int backlog;
    HandWrittenPeer::Serve serve;
    uint32_t read_timeout_ms;  // also the bound of the whole call
    int32_t kind;
    uint32_t completed;
    milliseconds at_least;
    milliseconds at_most;
    bool waits;     // the faulty call waits on the peer: a healthy call is not held meanwhile
    bool connects;  // the call reached the peer: a later call must not connect again
  };
  // Connections the peer never accepts: its backlog is taken by two others.
  const auto never_accepts = [](HandWrittenPeer& peer) { peer.Pause(3 * kConnectMs); };
  const auto silent = [](HandWrittenPeer& peer) {
    const int fd = peer.Accept();
    if (fd < 0) return;
    peer.ReadRequests(fd, 1);
    peer.Drain(fd);
  };
  const auto trickles = [](HandWrittenPeer& peer) {
    const int fd = peer.Accept();
    if (fd < 0) return;
    const std::vector<HandWrittenPeer::Request> got = peer.ReadRequests(fd, 1);
    if (got.empty()) return (void)close(fd);
    for (uint8_t octet : IsAReply(got[0].id, true))
      if (!peer.Send(fd, {octet}) || !peer.Pause(kTrickleMs)) break;
    peer.Drain(fd);
  };
  const auto closes_after_header = [](HandWrittenPeer& peer) {
    const int fd = peer.Accept();
    if (fd < 0) return;
    const std::vector<HandWrittenPeer::Request> got = peer.ReadRequests(fd, 1);
    if (!got.empty()) peer.Send(fd, ReplyHeader(got[0].id));
    close(fd);
  };
  const auto closes_before_reply = [](HandWrittenPeer& peer) {
    const int fd = peer.Accept();
    if (fd < 0) return;
    peer.ReadRequests(fd, 1);
    close(fd);
  };
  // Each upper bound sits halfway to the wait a wrong call would make (a
  // read time-out it should not wait, or none at all), so that a loaded
  // machine has room; the lower bounds are waits the call must make.
  const Row rows[] = {
      // Never bound: the connect gives up, and so does the one after the
      // rediscovery, far inside a read time-out each; the call says why.
      {"never accepts", 0, never_accepts, 10000, Kind::kTransient, kNo, milliseconds(kConnectMs - 20),
       milliseconds(2 * kConnectMs + 5000), true, false},
      {"accepts and never answers", 4, silent, 2000, Kind::kCommunicationFailure, kMaybe, milliseconds(2000),
       milliseconds(5000), true, true},
      // Each octet well within a read's time-out: only the call's own
      // deadline, the read time-out from its start, ends it (octet by
      // octet, the Reply would be whole after a minute).
      {"trickles an octet every two seconds", 4, trickles, 4000, Kind::kCommunicationFailure, kMaybe,
       milliseconds(3900), milliseconds(8000), true, true},
      {"closes after a reply's header", 4, closes_after_header, 10000, Kind::kMarshaling, kMaybe,
       milliseconds(0), milliseconds(5000), false, true},
      {"closes before any reply", 4, closes_before_reply, 10000, Kind::kCommunicationFailure, kMaybe,
       milliseconds(0), milliseconds(5000), false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IIOP_Transport::set_read_timeout_ms(row.read_timeout_ms);
    const int descriptors = OpenDescriptors();
    {
      HandWrittenPeer peer(row.serve, row.backlog);
      std::vector<int> queued;  // fill the backlog of a peer that never accepts
      for (int i = 0; row.backlog == 0 && i < 2; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(peer.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        queued.push_back(fd);
      }
      std::this_thread::sleep_for(milliseconds(50));
      {
        const _VEK_Object target = ReferenceTo(peer.port());
        const auto call_healthy = [&] {
          _VEK_Environment env;
          return IsA(healthy, "IDL:Device:1.0", env) == 1;
        };
        HealthyCaller caller(call_healthy);
        _VEK_Environment env;
        const auto start = Clock::now();
        EXPECT_EQ(IsA(target, "IDL:Device:1.0", env), 0);
        const auto end = Clock::now();
        caller.Stop();
        EXPECT_EQ(PendingKind(env), row.kind);
        if (const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception())) {
          EXPECT_EQ(failure->completed(), row.completed);
        }
        EXPECT_GE(end - start, row.at_least);
        EXPECT_LE(end - start, row.at_most);
        EXPECT_EQ(caller.failures(), 0);
        // Told by order, not by how long a call took: a healthy call held
        // behind the faulty one could begin after it but not end before it.
        if (row.waits) {
          EXPECT_GT(caller.calls_within(start, end), 0) << "the healthy device waited on the faulty one";
        }

        if (row.connects) {
          // The client is closed for good: the next call fails at once, and
          // nothing connects anew behind the caller (a new connection would
          // wait this long read time-out).
          IIOP_Transport::set_read_timeout_ms(kLongReadMs);
          _VEK_Environment next;
          const auto again = Clock::now();
          EXPECT_EQ(IsA(target, "IDL:Device:1.0", next), 0);
          EXPECT_LT(Clock::now() - again, milliseconds(kLongReadMs / 2));
          EXPECT_EQ(PendingKind(next), Kind::kCommunicationFailure);
          EXPECT_EQ(peer.accepts(), 1);
        }
      }
      for (int fd : queued) close(fd);
    }
    // The reference, its client and its connection are gone, and the peer with them.
    EXPECT_TRUE(DescriptorsSettleAtMost(descriptors));
  }
}

// A device that stops reading while a Request is sent to it: the send
// waits for room only until the call's deadline, then the call fails and
// the connection closes. A caller queued behind it on the connection's send
// lock fails with it, not after it: its own deadline is far later.
TEST_F(ConnectionFaults, ACallSentToAPeerThatStopsReadingFailsInBoundAndSoDoesTheOneBehindIt) {
  Bootstrap();  // 127.0.0.1 becomes a host the client may bind to
  // The stuck call holds the send lock from its first octet to its deadline:
  // long enough to be seen holding it, however slowly it gets there.
  constexpr milliseconds kStuckBound(3000);
  constexpr milliseconds kBehindBound(60000);
  // Either call waiting out no deadline, or the one behind waiting out its
  // own, is still in here; calls that fail in bound are back long before.
  constexpr std::chrono::seconds kGiveUp(30);
  struct Outcome {
    int32_t answer = -1;
    int32_t kind = -1;
  };
  // Declared before the peer: a call that hangs on it is let go by the
  // peer's end before the futures wait for it.
  std::future<Outcome> stuck;
  std::future<Outcome> behind;
  // It answers the call that binds the reference, then reads nothing more.
  const auto stops_reading = [](HandWrittenPeer& peer) {
    const int fd = peer.Accept();
    if (fd < 0) return;
    const std::vector<HandWrittenPeer::Request> got = peer.ReadRequests(fd, 1);
    if (!got.empty()) peer.Send(fd, IsAReply(got[0].id, true));
    while (peer.Pause(50)) {
    }
    close(fd);
  };
  HandWrittenPeer peer{HandWrittenPeer::Serve(stops_reading)};
  const int small = 4096;
  ASSERT_EQ(setsockopt(peer.listener(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  const _VEK_Object target = ReferenceTo(peer.port());
  _VEK_Environment first;
  ASSERT_EQ(IsA(target, "IDL:Device:1.0", first), 1);
  const _Cindral_ConnectionRef connection = target.bound_listen_point();
  ASSERT_FALSE(connection.is_null());

  const auto call = [target](std::string id) {
    _VEK_Environment env;
    Outcome out;
    out.answer = IsA(target, id.c_str(), env);
    out.kind = PendingKind(env);
    return out;
  };
  const auto start = Clock::now();
  // Each call's bound is read as it starts. Far more than the connection's
  // buffers hold.
  IIOP_Transport::set_read_timeout_ms(uint32_t(kStuckBound.count()));
  stuck = std::async(std::launch::async, call, std::string(16 << 20, 'x'));
  ASSERT_TRUE(test_support::WaitUntil([&] { return connection->send_depth() > 0; }, kGiveUp))
      << "the 16 MiB call never began to send";
  IIOP_Transport::set_read_timeout_ms(uint32_t(kBehindBound.count()));
  behind = std::async(std::launch::async, call, std::string("IDL:Device:1.0"));
  const bool ended = stuck.wait_until(start + kGiveUp) == std::future_status::ready &&
                     behind.wait_until(start + kGiveUp) == std::future_status::ready;
  ASSERT_TRUE(ended) << "a call outlived the stuck call's bound: it waited on the peer, or on a deadline of its own";
  for (const Outcome& outcome : {stuck.get(), behind.get()}) {
    EXPECT_EQ(outcome.answer, 0);
    EXPECT_EQ(outcome.kind, Kind::kCommunicationFailure);
  }
  EXPECT_TRUE(connection->closed());
}

// A call waits for its Reply as long as the device read time-out allows,
// whatever call duration its caller gave: a device may take longer than
// that over one operation, and a longer duration keeps no call waiting
// past the read time-out.
TEST_F(ConnectionFaults, TheDeviceReadTimeOutBoundsACallNotItsCallDuration) {
  Bootstrap();  // references to the loopback host are bound from now on
  struct Row {
    const char* name;
    uint32_t call_duration_s;
    uint32_t read_timeout_ms;
    int answers_after_ms;
    bool answered;
    milliseconds at_least;
    milliseconds at_most;
  };
  // Each bound lies between the two waits it tells apart.
  const Row rows[] = {
      {"answers after the call duration, within the read time-out", 1, 6000, 1500, true, milliseconds(1500),
       milliseconds(5500)},
      {"answers after the read time-out, within the call duration", 6, 1000, 3000, false, milliseconds(1000),
       milliseconds(2800)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    IIOP_Transport::set_read_timeout_ms(row.read_timeout_ms);
    const auto answers_late = [&row](HandWrittenPeer& peer) {
      const int fd = peer.Accept();
      if (fd < 0) return;
      const std::vector<HandWrittenPeer::Request> got = peer.ReadRequests(fd, 1);
      if (!got.empty() && peer.Pause(row.answers_after_ms)) peer.Send(fd, IsAReply(got[0].id, true));
      peer.Drain(fd);
    };
    HandWrittenPeer peer{HandWrittenPeer::Serve(answers_late)};
    const _VEK_Object target = ReferenceTo(peer.port());
    _VEK_Environment env;
    _Cindral_CallDuration::find_or_create(env.call_info())->seconds = row.call_duration_s;
    const auto start = Clock::now();
    EXPECT_EQ(IsA(target, "IDL:Device:1.0", env), row.answered ? 1 : 0);
    const auto spent = Clock::now() - start;
    EXPECT_EQ(PendingKind(env), row.answered ? -1 : Kind::kCommunicationFailure);
    EXPECT_GE(spent, row.at_least);
    EXPECT_LE(spent, row.at_most);
  }
}

// A call whose Reply another caller is reading when the call's deadline
// comes ends then: the connection closes under both, which stops the read,
// and the call does not wait for the reader's own, later deadline.
TEST_F(ConnectionFaults, ACallWhoseReplyAReaderIsStuckInEndsAtItsDeadline) {
  const _VEK_Object target = ReferenceTo(9);  // its key only: the calls go out on the played connection
  PlayedConnection* connection = new PlayedConnection;
  GIOP_Transport::Client* client = new GIOP_Transport::Client(connection);  // holds the connection
  // The calls have one bound each, read as they start: the reader's is long.
  constexpr uint32_t kReaderBoundMs = 30000;
  constexpr uint32_t kCallBoundMs = 1000;
  IsACall reader_call(target);
  IsACall call(target);
  IIOP_Transport::set_read_timeout_ms(kReaderBoundMs);
  std::thread reader([&] { client->invoke(reader_call.body); });
  ASSERT_TRUE(connection->await_reader());
  IIOP_Transport::set_read_timeout_ms(kCallBoundMs);
  const auto start = Clock::now();
  Clock::time_point ended;
  std::thread caller([&] {
    client->invoke(call.body);
    ended = Clock::now();
  });
  ASSERT_TRUE(connection->await_requests(2));
  IIOP_Transport::set_read_timeout_ms(kReaderBoundMs);  // the reader waits for every octet as long
  // All of the call's Reply but its last octet: the reader takes it on and
  // waits for the rest.
  connection->give_reply(connection->ids()[1], PlayedConnection::kReplySize - 1);
  caller.join();
  reader.join();
  EXPECT_GE(ended - start, milliseconds(kCallBoundMs));
  EXPECT_LT(ended - start, milliseconds(kReaderBoundMs / 4)) << "the call waited for the reader's deadline";
  EXPECT_NE(call.answer, 1);
  const int32_t kind = PendingKind(call.env);
  EXPECT_TRUE(kind == Kind::kMarshaling || kind == Kind::kCommunicationFailure) << kind;
  EXPECT_EQ(PendingKind(reader_call.env), Kind::kCommunicationFailure);
  EXPECT_FALSE(client->is_open());
  client->release();
}

// Two callers on one connection, answered out of order: each gets its own
// answer, and the one answered first returns without waiting for the other.
TEST_F(ConnectionFaults, RepliesOutOfOrderReachTheirOwnCallers) {
  Bootstrap();
  std::atomic<Clock::rep> late_reply_sent{0};  // when the second answer went out
  const auto answers_in_reverse = [&late_reply_sent](HandWrittenPeer& peer) {
    const int fd = peer.Accept();
    if (fd < 0) return;
    // The first _is_a binds the reference; then two at once.
    std::vector<HandWrittenPeer::Request> got = peer.ReadRequests(fd, 1);
    if (!got.empty()) peer.Send(fd, IsAReply(got[0].id, true));
    got = peer.ReadRequests(fd, 2);
    if (got.size() == 2) {
      peer.Send(fd, IsAReply(got[1].id, got[1].mentions("IDL:Device:1.0")));
      peer.Pause(600);
      late_reply_sent = Clock::now().time_since_epoch().count();
      peer.Send(fd, IsAReply(got[0].id, got[0].mentions("IDL:Device:1.0")));
    }
    peer.Drain(fd);
  };
  HandWrittenPeer peer{HandWrittenPeer::Serve(answers_in_reverse)};
  {
    const _VEK_Object target = ReferenceTo(peer.port());
    _VEK_Environment first;
    ASSERT_EQ(IsA(target, "IDL:Device:1.0", first), 1);

    struct Outcome {
      int32_t answer = -1;
      Clock::rep ended = 0;
    };
    Outcome device;
    Outcome scan;
    const auto call = [&](const char* id, Outcome& out) {
      _VEK_Environment env;
      out.answer = IsA(target, id, env);
      out.ended = Clock::now().time_since_epoch().count();
    };
    std::thread a([&] { call("IDL:Device:1.0", device); });
    std::thread b([&] { call("IDL:Scan2:1.0", scan); });
    a.join();
    b.join();
    EXPECT_EQ(device.answer, 1);
    EXPECT_EQ(scan.answer, 0);
    // Told by order, not by a bound: the caller answered first is back
    // before the other answer is even sent.
    EXPECT_LT(std::min(device.ended, scan.ended), late_reply_sent.load()) << "the first answered waited for the other";
    EXPECT_GT(std::max(device.ended, scan.ended), late_reply_sent.load());
    EXPECT_EQ(peer.accepts(), 1);
  }
}

}  // namespace

namespace {

// Eight callers share one connection while another thread closes it: each
// call succeeds or fails cleanly, none hangs, later calls fail at once, and
// the descriptor goes with the last reference. The close comes while every
// caller is still calling (told by counts, not by a sleep), and each caller
// goes on until it has made a call begun after the close.
TEST_F(ConnectionFaults, CallersShareAConnectionThatAnotherThreadCloses) {
  const int descriptors = OpenDescriptors();
  {
    const _VEK_Object device = Bootstrap();
    _VEK_Environment warm;
    ASSERT_EQ(IsA(device, "IDL:Device:1.0", warm), 1);
    constexpr int kThreads = 8;
    constexpr int kCallsBeforeClose = 20;  // per caller, on average
    // Ends the callers should the close never come; no call waits this long.
    const auto give_up = Clock::now() + std::chrono::seconds(20);
    std::atomic<bool> closed{false};
    std::atomic<int> calls{0};
    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    std::atomic<int> wrong{0};
    std::atomic<int> answered_after_close{0};
    std::atomic<int> gave_up{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&] {
        for (;;) {
          const bool after_close = closed.load();
          _VEK_Environment env;
          const int32_t answer = IsA(device, "IDL:Device:1.0", env);
          ++calls;
          if (answer == 1 && !env.has_exception()) {
            ++succeeded;
            if (after_close) ++answered_after_close;
          } else if (PendingKind(env) == Kind::kCommunicationFailure ||
                     PendingKind(env) == Kind::kMarshaling) {
            ++failed;
          } else {
            ++wrong;
          }
          if (after_close) break;
          if (Clock::now() > give_up) {
            ++gave_up;
            break;
          }
        }
      });
    }
    std::thread closer([&] {
      while (succeeded.load() < kThreads * kCallsBeforeClose && Clock::now() < give_up)
        std::this_thread::sleep_for(milliseconds(1));
      const _Cindral_ConnectionRef connection = device.bound_listen_point();
      if (!connection.is_null()) connection->close();
      closed = true;
    });
    for (std::thread& caller : callers) caller.join();
    closer.join();
    EXPECT_EQ(gave_up.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(failed.load(), kThreads);  // at least each caller's call begun after the close
    EXPECT_EQ(answered_after_close.load(), 0);
    EXPECT_EQ(succeeded.load() + failed.load(), calls.load());
    _VEK_Environment after;
    EXPECT_EQ(IsA(device, "IDL:Device:1.0", after), 0);
    EXPECT_EQ(PendingKind(after), Kind::kCommunicationFailure);
    EXPECT_EQ(scanner_->service_connections(), 1u);
  }
  // The scanner closes its end when it sees ours go.
  EXPECT_TRUE(DescriptorsSettleAt(descriptors));
}

}  // namespace
