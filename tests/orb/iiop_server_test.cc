// The TCP server on loopback: the broker's own client calling a servant of
// this process through it, peers that speak raw octets to it, hostile
// ones, and its address rule.
#include "calculator_calls.h"
#include "calculator_servant.h"
#include "raw_end.h"
#include "scanner_peer.h"
#include "failing_allocation.h"
#include "server_wire.h"
#include "servant_stop.h"
#include "stuck_reply_stop.h"
#include "wait_until.h"

#include "cindral/object_record.h"
#include "giop/message.h"
#include "iiop/address.h"
#include "iiop/profile.h"
#include "iiop/server.h"
#include "iiop/transport.h"
#include "os/net.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

using namespace server_wire;
using Kind = _Cindral_SystemException::Kind;

// A peer on a raw socket of its own, connected to the server.
class RawPeer : public RawEnd {
 public:
  explicit RawPeer(uint16_t port) : RawEnd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~RawPeer() { close(fd_); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  uint16_t local_port() const {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&own), &length);
    return ntohs(own.sin_port);
  }

 private:
  bool connected_ = false;
};

// This process's IPv4 TCP socket whose own port is `port` and, when
// `peer_port` is given, whose peer is at that port (else one with no peer:
// a listener); -1 when there is none.
int SocketOf(uint16_t port, int peer_port = -1) {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(folder)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (entry->d_name[0] == '.' || getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0 ||
        own.sin_family != AF_INET || ntohs(own.sin_port) != port)
      continue;
    sockaddr_in peer{};
    length = sizeof peer;
    const bool connected = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
    if (peer_port < 0 ? !connected : connected && ntohs(peer.sin_port) == peer_port) {
      found = fd;
      break;
    }
  }
  closedir(folder);
  return found;
}

class IiopServer : public ScannerPeer {
 protected:
  void SetUp() override {
    ScannerPeer::SetUp();
    Bootstrap();  // 127.0.0.1 becomes a host the client may bind to
    servant_ = new calculator::Servant;
    record_ = new _Cindral_ServantRecord(servant_);
    ASSERT_TRUE(_VEK_ORB::add_local_servant(_Cindral_String("calc"), record_));
    ASSERT_NE(IIOP_Transport::transport(), nullptr);
    server_ = static_cast<IIOP_Transport::Server*>(IIOP_Transport::transport()->server());
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(server_->set_address("127.0.0.1:0"));
    runner_ = std::thread([this] { server_->run(); });
    while (server_->status() != _Cindral_Transport_RPC_Server::kRunning) std::this_thread::yield();
  }
  void TearDown() override {
    Stop();
    record_->request_deactivation();
    _VEK_ORB::remove_local_servant(_Cindral_String("calc"));
    ScannerPeer::TearDown();
  }

  void Stop() {
    server_->stop();
    if (runner_.joinable()) runner_.join();
  }

  // A reference to the servant through the server's TCP profile.
  _VEK_Object Calculator() {
    _IOP_ProfileList all;
    server_->make_profiles(_VEK_ORB::instance_id(), _Cindral_String("calc"), all);
    _IOP_ProfileList tcp;
    _IOP_Profile first;
    EXPECT_TRUE(all.first(&first));
    tcp.push_back(first);
    _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String("IDL:Test/Calculator:1.0"), tcp);
    _VEK_Object object(record);
    record->release();
    return object;
  }

  Bytes OurKey() const {
    return Key("IIOP1.0", _VEK_ORB::instance_id().c_str(), "calc");
  }

  calculator::Servant* servant_ = nullptr;
  _Cindral_ServantRecord* record_ = nullptr;
  IIOP_Transport::Server* server_ = nullptr;
  std::thread runner_;
};

TEST_F(IiopServer, TheBrokersOwnClientCallsAServantThroughIt) {
  calculator::CallEveryWay(Calculator());
  EXPECT_EQ(servant_->calls, 5);
}

TEST_F(IiopServer, ProfilesNameTheBoundAddressAndTheConnections) {
  RawPeer peer(server_->port());
  ASSERT_TRUE(peer.connected());
  peer.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  ASSERT_EQ(peer.Read(kAddReply.size()), kAddReply);

  _IOP_ProfileList profiles;
  server_->make_profiles(_Cindral_String("A"), _Cindral_String("B"), profiles);
  ASSERT_EQ(profiles.count(), 2);
  _IOP_Profile tcp;
  _IOP_Profile bidirectional;
  ASSERT_TRUE(profiles.first(&tcp));
  ASSERT_TRUE(profiles.last(&bidirectional));
  auto* iiop = static_cast<_IIOP_Profile*>(tcp->cast(_IIOP_Profile::class_id()));
  ASSERT_NE(iiop, nullptr);
  EXPECT_STREQ(iiop->listen_point().host.c_str(), "127.0.0.1") << "the address it is bound to";
  EXPECT_EQ(iiop->listen_point().port, server_->port());
  EXPECT_TRUE(iiop->keys_form());
  EXPECT_STREQ(iiop->key_a().c_str(), "A");
  EXPECT_STREQ(iiop->key_b().c_str(), "B");
  auto* bidi = static_cast<_BiDiIIOP_Profile*>(bidirectional->cast(_BiDiIIOP_Profile::class_id()));
  ASSERT_NE(bidi, nullptr);
  const IIOP::ListenPoint accepted{_Cindral_String("127.0.0.1"), peer.local_port()};
  const auto& points = bidi->listen_points();
  EXPECT_NE(std::find(points.begin(), points.end(), accepted), points.end()) << "the connection it accepted";
}

TEST_F(IiopServer, RequestsThatArriveTogetherAreAllServed) {
  RawPeer peer(server_->port());
  ASSERT_TRUE(peer.connected());
  // The second is in the connection's buffer when the first is read: the
  // socket has nothing more to say about it.
  peer.Send(Cat({Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes,
                 Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes}));
  EXPECT_EQ(peer.Read(2 * kAddReply.size()), Cat({kAddReply, kAddReply}));
}

TEST_F(IiopServer, ItsSocketsAreClosedOnExec) {
  RawPeer peer(server_->port());
  ASSERT_TRUE(peer.connected());
  peer.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  ASSERT_EQ(peer.Read(kAddReply.size()), kAddReply) << "accepted";
  const int listener = SocketOf(server_->port());
  const int accepted = SocketOf(server_->port(), peer.local_port());
  ASSERT_NE(listener, -1);
  ASSERT_NE(accepted, -1);
  EXPECT_NE(fcntl(listener, F_GETFD) & FD_CLOEXEC, 0) << "the listening socket";
  EXPECT_NE(fcntl(accepted, F_GETFD) & FD_CLOEXEC, 0) << "an accepted connection";
}

TEST_F(IiopServer, OneWayRequestsGetNoReplyEvenWhenTheServantFails) {
  RawPeer peer(server_->port());
  ASSERT_TRUE(peer.connected());
  peer.Send(Request(7, false, "deny", OurKey()).bytes);
  peer.Send(Request(8, false, "explode", OurKey()).ulong(1).bytes);
  peer.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  EXPECT_EQ(peer.Read(kAddReply.size()), kAddReply) << "the first octets back answer the two-way call";
  EXPECT_TRUE(peer.Silent());
  EXPECT_EQ(servant_->calls, 3);
}

TEST_F(IiopServer, ALocateRequestKeepsTheConnectionACancelRequestClosesIt) {
  RawPeer peer(server_->port());
  ASSERT_TRUE(peer.connected());
  Message locate;
  locate.octets(Chars("GIOP")).octets({1, 0, 1, 3}).octets(Le(0)).ulong(40).sequence(OurKey()).sized();
  peer.Send(locate.bytes);
  EXPECT_TRUE(peer.Silent()) << "no answer";
  peer.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  EXPECT_EQ(peer.Read(kAddReply.size()), kAddReply) << "still served";

  Message cancel;
  cancel.octets(Chars("GIOP")).octets({1, 0, 1, 2}).octets(Le(0)).ulong(5).sized();
  peer.Send(cancel.bytes);
  EXPECT_TRUE(peer.Ended());
}

TEST_F(IiopServer, HostileRequestsAreRefusedAndOthersStillServed) {
  Message huge;
  huge.octets(Chars("GIOP")).octets({1, 0, 1, 0}).octets(Le(0x7FFFFFFF));
  struct Row {
    const char* name;
    Bytes bytes;
    bool half_close;  // the peer stops sending after them
    bool answered;    // with an exception Reply before the end
  } rows[] = {
      {"a header cut short", Bytes{'G', 'I', 'O', 'P', 1, 0, 1}, true, false},
      {"a stated size past the cap", huge.bytes, false, false},
      {"a huge count in the Request header",
       Cat({Chars("GIOP"), {1, 0, 1, 0}, Le(0xFFFFFFFF), Le(0x7FFFFFFF)}), false, false},
      {"the key of another transport",
       Request(5, true, "add", Key("USBIOP1.0", _VEK_ORB::instance_id().c_str(), "calc")).ulong(2).ulong(3).bytes,
       false, false},
      {"a raw key", Request(5, true, "add", Bytes{9, 9, 9}).ulong(2).ulong(3).bytes, false, false},
      {"arguments cut short: Marshaling", Request(9, true, "add", OurKey()).ulong(2).bytes, true, true},
  };
  RawPeer bystander(server_->port());
  ASSERT_TRUE(bystander.connected());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RawPeer hostile(server_->port());
    ASSERT_TRUE(hostile.connected());
    hostile.Send(row.bytes);
    if (row.half_close) hostile.StopSending();
    if (row.answered) {
      const Bytes header = hostile.Read(12);
      ASSERT_EQ(header.size(), 12u);
      EXPECT_EQ(header[7], uint8_t(GIOP::Reply));
      const uint32_t size = uint32_t(header[8]) | uint32_t(header[9]) << 8 | uint32_t(header[10]) << 16 |
                            uint32_t(header[11]) << 24;
      const Bytes body = hostile.Read(size);
      ASSERT_EQ(body.size(), size);
      EXPECT_EQ(body[8], uint8_t(GIOP::SYSTEM_EXCEPTION));
    }
    EXPECT_TRUE(hostile.Ended()) << "a clear refusal: the connection ends, no reply";
    bystander.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
    EXPECT_EQ(bystander.Read(kAddReply.size()), kAddReply) << "the other connection is still served";
  }
  EXPECT_EQ(servant_->calls, 7) << "the bystander's calls, and the one whose arguments were cut short";
}

TEST_F(IiopServer, APeerSilentInTheMiddleOfAMessageHoldsUpNoOther) {
  constexpr uint32_t kReadBoundMs = 3000;
  IIOP_Transport::set_read_timeout_ms(kReadBoundMs);
  RawPeer bystander(server_->port());
  RawPeer cut_header(server_->port());
  RawPeer cut_request(server_->port());
  ASSERT_TRUE(bystander.connected() && cut_header.connected() && cut_request.connected());
  const Bytes add = Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes;
  cut_header.Send(Bytes{'G', 'I', 'O', 'P', 1, 0, 1});
  cut_request.Send(Bytes(add.begin(), add.begin() + 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // both are being read
  bystander.Send(add);
  EXPECT_EQ(bystander.Read(kAddReply.size(), 2 * kReadBoundMs), kAddReply);
  // Told by order: the bystander is answered while the silent peers are
  // still being waited for (a bystander held behind them would be answered
  // only once their reads had given up and their connections ended).
  EXPECT_FALSE(cut_header.Ended(0)) << "served only after a silent peer's read gave up";
  EXPECT_FALSE(cut_request.Ended(0)) << "served only after a silent peer's read gave up";
  EXPECT_TRUE(cut_header.Ended(2 * kReadBoundMs)) << "refused once one read's bound has passed";
  EXPECT_TRUE(cut_request.Ended(2 * kReadBoundMs));
  EXPECT_EQ(servant_->calls, 1);
}

TEST_F(IiopServer, StoppingSendsCloseConnectionOnEachAcceptedConnection) {
  RawPeer first(server_->port());
  RawPeer second(server_->port());
  ASSERT_TRUE(first.connected() && second.connected());
  first.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  ASSERT_EQ(first.Read(kAddReply.size()), kAddReply);
  second.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  ASSERT_EQ(second.Read(kAddReply.size()), kAddReply);
  server_->stop();
  // stop returns once both have been told and let go: nothing to wait for,
  // and the server may be destroyed right after it.
  const Bytes close_connection = Cat({Chars("GIOP"), {1, 0, 1, 5}, Le(0)});
  EXPECT_EQ(first.Read(12, 0), close_connection);
  EXPECT_TRUE(first.Ended(0));
  EXPECT_EQ(second.Read(12, 0), close_connection);
  EXPECT_TRUE(second.Ended(0));
  Stop();
}

// A servant runs on a thread that the server's loop waits for as it ends: a
// stop from there only asks, or loop and servant would wait on each other
// for ever.
TEST_F(IiopServer, AServantThatStopsItsServerIsNotHeldByTheStop) {
  std::future<void> stopped = servant_stop::StopDuringTheNextCall(*servant_, *server_);
  RawPeer peer(server_->port());
  ASSERT_TRUE(peer.connected());
  peer.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  servant_stop::ExpectTheStopReturned(stopped);
  // The loop ends as for any stop, whether the Reply came before it or not:
  // the peer's connection ends.
  peer.Read(64 * 1024, 10000);
  EXPECT_TRUE(peer.Ended(0));
  Stop();
}

// A peer that asks for a Reply larger than the connection holds and stops
// reading: the Reply's send holds the connection's send lock until its
// bound. Stop neither waits that out nor returns while the loop is still
// in, so the server may be destroyed right after it.
TEST_F(IiopServer, StopWaitsForTheLoopButNotForAReplyStuckOnAPeerThatStopsReading) {
  constexpr uint32_t kSendBoundMs = 12000;  // far longer than a stop may take
  IIOP_Transport::set_read_timeout_ms(kSendBoundMs);
  IIOP_Transport::Server server(*IIOP_Transport::transport());
  ASSERT_TRUE(server.set_address("127.0.0.1:0"));
  const LoopOnItsThread loop(server);
  ASSERT_TRUE(test_support::WaitUntil([&] { return server.status() == _Cindral_Transport_RPC_Server::kRunning; }));
  RawPeer peer(server.port());  // its end, before the loop's, lets a loop still in go
  ASSERT_TRUE(peer.connected());
  // Small buffers at both ends, so that the Reply below fills them.
  const int small = 64 * 1024;
  int accepted = -1;
  ASSERT_TRUE(test_support::WaitUntil([&] { return (accepted = SocketOf(server.port(), peer.local_port())) != -1; }));
  ASSERT_EQ(setsockopt(accepted, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
  ASSERT_EQ(setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  peer.Send(Request(5, true, "fill", OurKey()).ulong(4 << 20).bytes);
  ASSERT_FALSE(peer.Silent(5000)) << "the Reply has begun";
  ExpectStopEndsTheLoopBeforeTheReplysBound(loop, std::chrono::milliseconds(kSendBoundMs));
}

// Out of memory on the server's own thread, at each of its allocations in
// turn while it accepts a peer and serves its call: the peer is answered or
// its connection ends, nothing escapes the loop, and the server goes on.
TEST_F(IiopServer, OutOfMemoryInItsLoopRefusesAPeerAndKeepsServing) {
  constexpr uint32_t kMost = 500;  // more would be a runaway loop
  uint32_t nth = 1;
  for (bool failed = true; failed && nth <= kMost; ++nth) {
    SCOPED_TRACE(nth);
    test_support::FailingAllocation failing(nth, runner_.native_handle());
    RawPeer peer(server_->port());
    ASSERT_TRUE(peer.connected());
    peer.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
    const Bytes header = peer.Read(12);
    if (header.size() == 12) {
      EXPECT_EQ(header[7], uint8_t(GIOP::Reply)) << "an answer";
    } else {
      EXPECT_TRUE(header.empty() && peer.Ended()) << "a refusal: the connection ends";
    }
    failed = failing.failed();
  }
  EXPECT_LE(nth, kMost);
  EXPECT_EQ(server_->status(), _Cindral_Transport_RPC_Server::kRunning);
  RawPeer next(server_->port());
  ASSERT_TRUE(next.connected());
  next.Send(Request(5, true, "add", OurKey()).ulong(2).ulong(3).bytes);
  EXPECT_EQ(next.Read(kAddReply.size()), kAddReply);
}

TEST(IiopServerAddress, ThePortComesAfterTheFirstColon) {
  IIOP_Transport::Info transport;
  struct Row {
    const char* text;
    bool listens;
    int port;  // -1: any the system gives
  } rows[] = {
      {"127.0.0.1:7000", true, 7000},
      {"127.0.0.1", true, 9500},
      {":0", true, -1},
      {"127.0.0.1:0:9", true, -1},
      {"127.0.0.1:", true, 9500},
      {"127.0.0.1:00000000007000", true, -1},  // ten characters are read: port 0
      {"127.0.0.1:99999", false, 0},
      {"no.such.host.invalid:0", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    IIOP_Transport::Server server(transport);
    const bool listens = server.set_address(row.text);
    if (row.listens && !listens && row.port > 0) {
      ADD_FAILURE() << "port " << row.port << " is taken on this machine";
      continue;
    }
    EXPECT_EQ(listens, row.listens);
    if (row.port > 0) {
      EXPECT_EQ(server.port(), row.port);
    } else if (row.port < 0) {
      EXPECT_NE(server.port(), 0);
    }
  }
}

TEST(IiopServerAddress, ItListensOnLoopbackUnlessTheTextNamesAHost) {
  IIOP_Transport::Info transport;
  struct Row {
    const char* text;
    uint32_t bound;          // network order
    std::string published;   // the host of its TCP profile
  } rows[] = {
      {":0", htonl(INADDR_LOOPBACK), "127.0.0.1"},
      {"localhost:0", htonl(INADDR_LOOPBACK), "127.0.0.1"},
      {"0.0.0.0:0", htonl(INADDR_ANY), qzNetAddrToString(IIOP::local_host_address())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    IIOP_Transport::Server server(transport);
    ASSERT_TRUE(server.set_address(row.text));
    const int listener = SocketOf(server.port());
    ASSERT_NE(listener, -1);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(bound.sin_addr.s_addr, row.bound);
    _IOP_ProfileList profiles;
    server.make_profiles(_Cindral_String("A"), _Cindral_String("B"), profiles);
    _IOP_Profile tcp;
    ASSERT_TRUE(profiles.first(&tcp));
    auto* iiop = static_cast<_IIOP_Profile*>(tcp->cast(_IIOP_Profile::class_id()));
    ASSERT_NE(iiop, nullptr);
    EXPECT_EQ(iiop->listen_point().host.c_str(), row.published);
    EXPECT_EQ(iiop->listen_point().port, server.port());
  }
}

}  // namespace
