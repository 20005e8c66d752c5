// The GIOP client against the simulated scanner: the octets it sends, the
// replies it reads in either byte order and size, and what it makes of a
// peer that misbehaves.
#include "scanner_peer.h"

#include "fake_transport.h"
#include "wait_until.h"
#include "wire_bytes.h"

#include "cindral/call_info.h"
#include "sim/faults.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace wire;
using Clock = std::chrono::steady_clock;
using Kind = _Cindral_SystemException::Kind;


// The Device's object key as the scanner hands it out: "IIOP1.0", key A
// "scansim" and key B "Device" in a little-endian encapsulation (30 octets).
const Bytes kDeviceKey = Cat({{1}, Chars("IIOP1.0"), Le(7), Chars("scansim"), {0}, Le(6), Chars("Device")});

class GiopClient : public ScannerPeer {
 protected:
  // Every action hits the nth Reserve (0: every Reserve).
  void ScriptReserve(const std::vector<sim::fault::Action>& actions, uint32_t occurrence) {
    std::vector<sim::Fault> faults;
    for (const sim::fault::Action& action : actions) faults.push_back({"Reserve", occurrence, action});
    scanner_->set_faults(faults);
  }
};

TEST_F(GiopClient, IsARequestOctets) {
  const _VEK_Object device = Bootstrap();
  _VEK_Environment env;
  const uint32_t id = GIOP_Transport::peek_next_request_id();
  EXPECT_EQ(IsA(device, "IDL:Device:1.0", env), 1);
  EXPECT_FALSE(env.has_exception());
  ASSERT_TRUE(scanner_->wait_for_requests(1, test_support::kEventBoundMs));
  const Bytes expected = Cat({
      Chars("GIOP"), {1, 0, 1, 0},           // version 1.0, little-endian, Request
      Le(0xFFFFFFFF),                        // the size is not stated
      Le(0),                                 // no service contexts
      Le(id),                                // the request id
      {1, 0, 0, 0},                          // response expected, three pads
      Le(30), kDeviceKey, {0, 0},            // the object key, two pads
      Le(5), Chars("_is_a"), {0, 0, 0},      // the operation without a NUL, three pads
      Le(0),                                 // no principal
      Le(14), Chars("IDL:Device:1.0"),       // the repository id asked about
  });
  EXPECT_EQ(scanner_->requests()[0].message, expected);
  EXPECT_EQ(IsA(device, "IDL:Scan:1.0", env), 0);
  EXPECT_FALSE(env.has_exception());
}

TEST_F(GiopClient, RequestIdsComeFromOneCounterPerProcess) {
  const _VEK_Object device = Bootstrap();
  const _VEK_Object scan = Object("Scan2");
  _VEK_Environment env;
  const uint32_t first = GIOP_Transport::peek_next_request_id();
  IsA(device, "IDL:Device:1.0", env);
  CancelJob(scan, 0, env);  // one-way: it takes an id too
  IsA(device, "IDL:Device:1.0", env);
  ASSERT_TRUE(scanner_->wait_for_requests(3, test_support::kEventBoundMs));
  const std::vector<sim::RecordedRequest> seen = scanner_->requests();
  ASSERT_EQ(seen.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(seen[i].request_id, first + i);
  EXPECT_EQ(scanner_->service_connections(), 1u);
}

TEST_F(GiopClient, OnewayReadsNothingAfterItsMessage) {
  const _VEK_Object scan = Object("Scan2");
  Bootstrap();
  _VEK_Environment env;
  // A read would wait for the read time-out: the scanner answers nothing.
  constexpr uint32_t kLongReadMs = 30000;
  IIOP_Transport::set_read_timeout_ms(kLongReadMs);
  const auto start = Clock::now();
  CancelJob(scan, 7, env);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongReadMs / 2));
  EXPECT_FALSE(env.has_exception());
  ASSERT_TRUE(scanner_->wait_for_requests(1, test_support::kEventBoundMs));
  EXPECT_FALSE(scanner_->requests()[0].response_expected);
  EXPECT_EQ(scanner_->requests()[0].operation, "CancelJob");
  // The connection is still in step.
  EXPECT_TRUE(Reserve(scan, env).invoked);
  EXPECT_FALSE(env.has_exception());
}

TEST_F(GiopClient, OnewayKeepsTheSendLockForOneSecond) {
  GIOP_Transport::set_oneway_pause_ms(GIOP_Transport::kDefaultOnewayPauseMs);
  std::mutex mutex;
  std::vector<Clock::time_point> arrivals;
  sim::Config config;
  config.on_request = [&](const sim::RecordedRequest&) {
    std::lock_guard<std::mutex> hold(mutex);
    arrivals.push_back(Clock::now());
  };
  Start(config);
  Bootstrap();
  const _VEK_Object scan = Object("Scan2");
  _VEK_Environment env;
  ASSERT_TRUE(Reserve(scan, env).invoked);  // the connection is open before the clock starts

  const auto start = Clock::now();
  std::thread second([&] {
    // Once the one-way message has arrived its pause is under way, so the
    // next call is made inside it, even where the caller was slow to send.
    EXPECT_TRUE(test_support::WaitUntil([&] {
      std::lock_guard<std::mutex> hold(mutex);
      return arrivals.size() >= 2;
    }));
    _VEK_Environment other;
    EXPECT_TRUE(Reserve(scan, other).invoked);
  });
  CancelJob(scan, 3, env);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
  second.join();
  std::lock_guard<std::mutex> hold(mutex);
  ASSERT_EQ(arrivals.size(), 3u);
  // The call made during the pause went out only after it: the pause began
  // after `start`, so it cannot have ended sooner than a second after it.
  EXPECT_GE(arrivals[2] - start, std::chrono::milliseconds(1000));
}

TEST_F(GiopClient, RepliesInBothByteOrdersWithExactOrUnknownSizes) {
  Bootstrap();
  const _VEK_Object scan = Object("Scan2");
  struct Row {
    const char* name;
    std::vector<sim::fault::Action> actions;
  };
  const Row rows[] = {
      {"little-endian, size unknown", {}},
      {"big-endian, size unknown", {sim::fault::BigEndian{}}},
      {"little-endian, exact size", {sim::fault::ExactSize{}}},
      {"big-endian, exact size", {sim::fault::BigEndian{}, sim::fault::ExactSize{}}},
  };
  uint32_t expected_reservation = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptReserve(row.actions, 0);
    _VEK_Environment env;
    const Reservation got = Reserve(scan, env);
    EXPECT_TRUE(got.invoked);
    EXPECT_FALSE(env.has_exception());
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.reservation, ++expected_reservation);
  }
  EXPECT_EQ(scanner_->service_connections(), 1u);
}

TEST_F(GiopClient, NothingPastAnExactSizeReplyIsTaken) {
  Bootstrap();
  const _VEK_Object scan = Object("Scan2");
  _VEK_Environment env;
  scanner_->set_faults({{"Reserve", 1, sim::fault::TrailingBytes{Chars("NEXT"), false}}});
  ASSERT_TRUE(Reserve(scan, env).invoked);
  // The four octets after the reply are still on the connection.
  const _Cindral_ConnectionRef connection = scan.bound_listen_point();
  ASSERT_FALSE(connection.is_null());
  CDR::InStream* in = connection->new_in_stream();
  ASSERT_NE(in, nullptr);
  char next[4] = {};
  EXPECT_TRUE(in->get_chars(next, 4));
  connection->delete_in_stream(in);
  EXPECT_EQ(std::string(next, 4), "NEXT");

  // Octets inside a stated size, after the last value, are passed over.
  scanner_->set_faults({{"Reserve", 1, sim::fault::TrailingBytes{Chars("SKIP ME"), true}}});
  EXPECT_TRUE(Reserve(scan, env).invoked);
  EXPECT_TRUE(Reserve(scan, env).invoked);
  EXPECT_FALSE(env.has_exception());
  EXPECT_EQ(scanner_->service_connections(), 1u);
}

TEST_F(GiopClient, FailuresOfThePeer) {
  Bootstrap();
  struct Row {
    const char* name;
    std::vector<sim::fault::Action> actions;
    int32_t kind;  // -1: the call succeeds
    uint32_t completed;
    bool closes;  // the connection is out of step: the client closes for good
  };
  constexpr uint32_t kNo = _Cindral_CompletionStatus::COMPLETED_NO;
  constexpr uint32_t kMaybe = _Cindral_CompletionStatus::COMPLETED_MAYBE;
  const Row rows[] = {
      {"the peer closes mid-reply", {sim::fault::Cut{30}}, Kind::kMarshaling, kMaybe, true},
      {"the peer closes inside the message header", {sim::fault::Cut{6}}, Kind::kCommunicationFailure, kMaybe,
       true},
      {"CloseConnection", {sim::fault::CloseConnection{}}, Kind::kCommunicationFailure, kMaybe, true},
      {"CloseConnection, then the reply", {sim::fault::CloseConnection{false}}, Kind::kCommunicationFailure,
       kMaybe, true},
      {"a Reply of unknown size for nobody", {sim::fault::UnknownRequestId{}}, Kind::kCommunicationFailure,
       kMaybe, true},
      {"a Reply of known size for nobody", {sim::fault::UnknownRequestId{}, sim::fault::ExactSize{}}, -1, 0, false},
      {"reply status 7", {sim::fault::ReplyStatus{7}}, Kind::kMarshaling, kMaybe, true},
      {"a system exception", {sim::fault::SystemException{"IDL:CORBA/NoPermission:1.0", 0, 1}},
       Kind::kNoPermission, kNo, false},
      {"a system exception of unknown size",
       {sim::fault::SystemException{"IDL:CORBA/Internal:1.0", 0, 2}, sim::fault::UnknownSize{}},
       Kind::kInternal, kMaybe, false},
      {"a user exception nobody knows", {sim::fault::UserException{"IDL:ScanError:1.0", {1, 2, 3, 4}}},
       Kind::kUnknown, kMaybe, false},
      {"silence", {sim::fault::Silence{}}, Kind::kCommunicationFailure, kMaybe, true},
  };
  // Room for a loaded machine's answers; the silent peer costs one such wait.
  constexpr uint32_t kReadMs = 2000;
  IIOP_Transport::set_read_timeout_ms(kReadMs);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A reference of its own: the connection goes with the last reference.
    const _VEK_Object scan = Object("Scan2");
    ScriptReserve(row.actions, 1);
    _VEK_Environment env;
    const auto start = Clock::now();
    const Reservation got = Reserve(scan, env);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5 * kReadMs)) << "no call outlives its bound";
    EXPECT_EQ(got.invoked, row.kind < 0);
    EXPECT_EQ(PendingKind(env), row.kind);
    if (row.kind >= 0) {
      EXPECT_EQ(_Cindral_SystemException::_narrow(env.exception())->completed(), row.completed);
    }
    // A closed client fails the next call at once and never reconnects;
    // otherwise the next call goes through on the same connection.
    const size_t connections = scanner_->service_connections();
    _VEK_Environment next;
    EXPECT_EQ(Reserve(scan, next).invoked, !row.closes);
    EXPECT_EQ(PendingKind(next), row.closes ? Kind::kCommunicationFailure : -1);
    EXPECT_EQ(scanner_->service_connections(), connections);
  }
  // A reference made once the old ones are gone connects afresh.
  _VEK_Environment env;
  EXPECT_TRUE(Reserve(Object("Scan2"), env).invoked);
  EXPECT_FALSE(env.has_exception());
}

TEST_F(GiopClient, ForwardsAreFollowedAFewTimesAtMost) {
  Bootstrap();
  const _VEK_Object scan = Object("Scan2");
  _VEK_Environment env;
  scanner_->set_faults({{"Reserve", 1, sim::fault::LocationForward{}}});
  EXPECT_TRUE(Reserve(scan, env).invoked);
  EXPECT_FALSE(env.has_exception());
  EXPECT_EQ(scanner_->requests().size(), 2u);

  // Forwarded to itself every time: a loop.
  scanner_->set_faults({{"Reserve", 0, sim::fault::LocationForward{}}});
  const size_t before = scanner_->requests().size();
  EXPECT_FALSE(Reserve(scan, env).invoked);
  EXPECT_EQ(PendingKind(env), Kind::kCommunicationFailure);
  EXPECT_EQ(scanner_->requests().size() - before, size_t(1 + GIOP_Transport::kMaxForwards));

  // Forwarded to a host that no bootstrap asked: refused, never reached.
  scanner_->set_faults({{"Reserve", 0, sim::fault::LocationForward{"Scan2", "127.0.0.2", 9}}});
  EXPECT_FALSE(Reserve(scan, env).invoked);
  EXPECT_EQ(PendingKind(env), Kind::kInvalidObjRef);
}

TEST_F(GiopClient, QueryInterfaceIsAnsweredHere) {
  Bootstrap();
  const _VEK_Object device = Object("Device");
  _VEK_Environment env;
  int32_t answer = 1;
  _VEK_EmptyArgList args;
  args.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_boolean(&answer), CINDRAL_BORROW);
  const _Cindral_String operation("_query_interface");
  _VEK_Request request(&device, &operation, &args, &env);
  EXPECT_TRUE(request.invoke());
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(scanner_->requests().empty());
}

// `threads` threads make `calls` _is_a calls each through `is_a` (thread
// number, repository id, environment); the answer depends on the question,
// so a reply handed to the wrong caller shows. The calls that went wrong.
int WrongAnswersOnThreads(int threads, int calls,
                          const std::function<int32_t(int, const char*, _VEK_Environment&)>& is_a) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      _VEK_Environment env;
      for (int i = 0; i < calls; ++i) {
        const bool device_id = (t + i) % 2 == 0;
        const int32_t answer = is_a(t, device_id ? "IDL:Device:1.0" : "IDL:Scan2:1.0", env);
        if (answer != (device_id ? 1 : 0) || env.has_exception()) ++wrong;
      }
    });
  }
  for (std::thread& thread : running) thread.join();
  return wrong.load();
}

TEST_F(GiopClient, CallersOnManyThreadsGetTheirOwnReplies) {
  const _VEK_Object device = Bootstrap();
  constexpr int kThreads = 6;
  constexpr int kCalls = 25;
  EXPECT_EQ(WrongAnswersOnThreads(kThreads, kCalls,
                                  [&](int, const char* asked, _VEK_Environment& env) { return IsA(device, asked, env); }),
            0);
  EXPECT_EQ(scanner_->requests().size(), size_t(kThreads * kCalls));
  EXPECT_EQ(scanner_->service_connections(), 1u);
}

// References to one host and port made apart (a profile each) get a client
// each on the one connection: whichever caller reads, every Reply reaches
// its own call.
TEST_F(GiopClient, ClientsSharingAConnectionGetTheirOwnReplies) {
  const _VEK_Object device = Bootstrap();
  _VEK_Environment bind_env;
  ASSERT_EQ(IsA(device, "IDL:Device:1.0", bind_env), 1);
  const _Cindral_ConnectionRef connection = device.bound_listen_point();
  auto* giop = dynamic_cast<GIOP_Transport::Connection*>(connection.get());
  ASSERT_NE(giop, nullptr);
  GIOP_Transport::Client* second = new GIOP_Transport::Client(giop);
  // Even threads call through the reference's own client, odd ones through the second.
  const auto is_a = [&](int thread, const char* repository_id, _VEK_Environment& env) {
    if (thread % 2 == 0) return IsA(device, repository_id, env);
    int32_t answer = -1;
    _Cindral_String id(repository_id);
    _VEK_FixedArgList<1> args;
    args.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_boolean(&answer), CINDRAL_BORROW);
    args.element(0)->set(_Cindral_String("repository_id"), CINDRAL_ARG_IN, _Cindral_ValueHolder::from_object(&id),
                         CINDRAL_BORROW);
    const _Cindral_String operation("_is_a");
    _Cindral_Request::Body body(device, operation, &args, env.call_info());
    return second->invoke(body) ? answer : -1;
  };
  EXPECT_EQ(WrongAnswersOnThreads(4, 25, is_a), 0);
  EXPECT_EQ(scanner_->service_connections(), 1u);
  second->release();
}

}  // namespace

namespace {

// A one-way call pauses after every attempt, even one that sent nothing:
// the scan flow counts on the pause.
TEST(GiopClientOneway, PausesAfterAnAttemptThatSentNothing) {
  FakeConnection* connection = new FakeConnection;  // the client holds it
  GIOP_Transport::Client* client = new GIOP_Transport::Client(connection);
  _Cindral_ObjectRecord* record = new_fake_record();  // no GIOP profile
  const _VEK_Object target(record);
  record->release();
  _VEK_Environment env;
  _Cindral_CallDuration::find(env.call_info())->oneway = 1;
  const _Cindral_String operation("CancelJob");
  _VEK_EmptyArgList arguments;
  _Cindral_Request::Body body(target, operation, &arguments, env.call_info());

  constexpr uint32_t kPauseMs = 150;
  GIOP_Transport::set_oneway_pause_ms(kPauseMs);
  const auto start = Clock::now();
  EXPECT_FALSE(client->invoke(body));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kPauseMs));
  GIOP_Transport::set_oneway_pause_ms(GIOP_Transport::kDefaultOnewayPauseMs);
  EXPECT_EQ(_Cindral_SystemException::_narrow(env.exception())->kind(), Kind::kInvalidObjRef);
  EXPECT_TRUE(connection->sent.empty());
  client->release();  // and with it the connection
}

}  // namespace
