/*
 * Runs the socket layer over real loopback connections: how an errno becomes a status, how bad
 * arguments are refused, and how connections carry data, time out and end. The Loopback fixture
 * supplies a listener and both ends of one connection, and EventSet adds a set that watches such
 * sockets. Send and receive return either a count or a status in one int32_t, which is why
 * statuses are cast before they are compared. Tests that block in a receive do so in a second
 * thread, which must be joined before the fixture closes its sockets.
 */
#include "os/event_set.h"
#include "os/net.h"
#include "os/net_status.h"
#include "os/thread.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Port and address are stored in network order. Port 0 lets the system choose a free port, which
// local_port reads back after the bind.
qzNetAddress loopback(uint16_t port) {
  return qzNetAddress{sizeof(qzNetAddress), uint8_t(QZ_AF_INET), htons(port), htonl(INADDR_LOOPBACK)};
}

uint16_t local_port(qzNetSocket* socket) {
  qzNetAddress address{};
  uint32_t length = sizeof address;
  EXPECT_EQ(qzNetGetSockName(socket, &address, &length), QZ_OK);
  return ntohs(address.port);
}

// A failed open is recorded with EXPECT, because the ASSERT macros can only be used in functions
// that return void.
qzNetSocket* open_tcp() {
  qzNetSocket* socket = nullptr;
  EXPECT_EQ(qzNetOpen(&socket, QZ_AF_INET, QZ_SOCK_STREAM, QZ_IPPROTO_TCP), QZ_OK);
  return socket;
}

// A listener on an ephemeral loopback port, a client connected to it and the
// server's end of that connection.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = open_tcp();
    const qzNetAddress any_port = loopback(0);
    ASSERT_EQ(qzNetBind(listener_, &any_port, sizeof any_port), QZ_OK);
    ASSERT_EQ(qzNetListen(listener_, 5), QZ_OK);
    client_ = open_tcp();
    const qzNetAddress to = loopback(local_port(listener_));
    // One thread can do both ends: the system completes the connection and queues it on the
    // listener, so connect returns before accept is called.
    ASSERT_EQ(qzNetConnect(client_, &to, sizeof to), QZ_OK);
    ASSERT_EQ(qzNetAccept(listener_, &server_, nullptr, nullptr), QZ_OK);
  }
  // A null pointer marks a socket that the test has closed itself. Closing sets the pointer to
  // null, so SetUp can be run again on the same fixture, as the shutdown test does.
  void TearDown() override {
    for (qzNetSocket** s : {&client_, &server_, &listener_})
      if (*s != nullptr) qzNetClose(s);
  }

  qzNetSocket* listener_ = nullptr;
  qzNetSocket* client_ = nullptr;
  qzNetSocket* server_ = nullptr;
};

TEST(NetStatus, OneErrnoMeansWhatItsOperationSays) {
  // The operation is part of the key because one errno has several meanings: EINVAL gives five
  // different statuses below, such as not listening from Accept and already bound from Bind.
  struct Row {
    qzNetOp op;
    int error;
    qzStatus expected;
  } rows[] = {
      {qzNetOp::Connect, ECONNREFUSED, QZ_CONN_REFUSED},
      {qzNetOp::Recv, ECONNRESET, QZ_CONN_RESET},
      {qzNetOp::Send, EPIPE, QZ_CONN_RESET},
      {qzNetOp::Recv, ETIMEDOUT, QZ_TIMED_OUT},
      {qzNetOp::Accept, EINVAL, QZ_NOT_LISTENING},
      {qzNetOp::Bind, EINVAL, QZ_ALREADY_BOUND},
      {qzNetOp::Recv, EINVAL, QZ_BAD_SOCKET},
      {qzNetOp::SetSockOpt, EINVAL, QZ_NULL_ARGUMENT},
      {qzNetOp::EventSelect, EINVAL, QZ_BAD_EVENT_SELECTION},
      // Event selection lists only its own four errors; the rest are "call failed".
      {qzNetOp::EventSelect, ENETDOWN, QZ_NET_DOWN},
      {qzNetOp::EventSelect, EBADF, QZ_BAD_SOCKET},
      {qzNetOp::EventSelect, ECONNRESET, QZ_SYSCALL_FAILED},
      {qzNetOp::EventSelect, EFAULT, QZ_SYSCALL_FAILED},
      {qzNetOp::EventSelect, ETIMEDOUT, QZ_SYSCALL_FAILED},
      {qzNetOp::Send, ENETRESET, QZ_CONN_RESET},
      {qzNetOp::Recv, ENETRESET, QZ_NET_RESET},
      {qzNetOp::Send, EMSGSIZE, QZ_BAD_BUFFER},
      {qzNetOp::Recv, EMSGSIZE, QZ_MESSAGE_TOO_LONG},
      {qzNetOp::Connect, EFAULT, QZ_BAD_ADDRESS_LENGTH},
      {qzNetOp::Accept, EFAULT, QZ_BAD_ACCEPT_ADDRESS},
      {qzNetOp::Send, EFAULT, QZ_BAD_BUFFER},
      {qzNetOp::Socket, EAFNOSUPPORT, QZ_FAMILY_NOT_SUPPORTED},
      {qzNetOp::Connect, EAFNOSUPPORT, QZ_CONNECT_FAMILY_NOT_SUPPORTED},
      {qzNetOp::Send, EAGAIN, QZ_IN_PROGRESS},
      {qzNetOp::Accept, EAGAIN, QZ_WOULD_BLOCK},
      {qzNetOp::Send, EHOSTUNREACH, QZ_HOST_UNREACHABLE},
      {qzNetOp::Connect, EHOSTUNREACH, QZ_HOST_UNREACHABLE},
      // A firewall's refusal of a connect, whichever Linux says.
      {qzNetOp::Connect, EACCES, QZ_BAD_ADDRESS},
      {qzNetOp::Connect, EPERM, QZ_BAD_ADDRESS},
      {qzNetOp::Recv, ENOBUFS, QZ_SYSCALL_FAILED},
      {qzNetOp::Socket, EMFILE, QZ_NO_MEMORY},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message, since every row is checked by the same line.
    SCOPED_TRACE(std::string(strerror(row.error)) + " from op " + std::to_string(uint32_t(row.op)));
    EXPECT_EQ(qzNetStatusFromErrno(row.op, row.error), row.expected);
  }
}

TEST(Net, ArgumentErrors) {
  qzNetSocket* socket = nullptr;
  EXPECT_EQ(qzNetOpen(nullptr, QZ_AF_INET, QZ_SOCK_STREAM, 0), QZ_BAD_SOCKET);
  EXPECT_EQ(qzNetOpen(&socket, 12345, QZ_SOCK_STREAM, 0), QZ_FAMILY_NOT_SUPPORTED);
  EXPECT_EQ(socket, nullptr);
  EXPECT_EQ(qzNetClose(&socket), QZ_BAD_SOCKET);
  EXPECT_EQ(qzNetClose(nullptr), QZ_BAD_SOCKET);

  // From here the socket is a real one, so that the error comes from the other argument.
  socket = open_tcp();
  const qzNetAddress address = loopback(0);
  EXPECT_EQ(qzNetBind(socket, nullptr, sizeof address), QZ_BAD_ADDRESS);
  // 4 octets cannot hold a whole qzNetAddress, so the length is refused although the address
  // itself is good.
  EXPECT_EQ(qzNetBind(socket, &address, 4), QZ_BAD_ADDRESS_LENGTH);
  EXPECT_EQ(qzNetSend(socket, nullptr, 4, 0), int32_t(QZ_BAD_BUFFER));
  // Socket and buffer are both null here, and it is the socket that gets reported.
  EXPECT_EQ(qzNetRecv(nullptr, nullptr, 4, 0), int32_t(QZ_BAD_SOCKET));
  EXPECT_EQ(qzNetSetLinger(socket, nullptr), QZ_NULL_OPTION);
  EXPECT_EQ(qzNetGetHostName(nullptr, 10), QZ_NULL_ARGUMENT);
  EXPECT_EQ(qzNetGetHostByName(nullptr, nullptr), QZ_NULL_ARGUMENT);
  EXPECT_EQ(qzNetClose(&socket), QZ_OK);
  EXPECT_EQ(socket, nullptr);
}

TEST(Net, BindListenAndAcceptErrorsComeFromTheSystem) {
  qzNetSocket* first = open_tcp();
  const qzNetAddress any_port = loopback(0);
  ASSERT_EQ(qzNetBind(first, &any_port, sizeof any_port), QZ_OK);
  // The system answers a second bind of the same socket with EINVAL, which for Bind translates to
  // already bound.
  EXPECT_EQ(qzNetBind(first, &any_port, sizeof any_port), QZ_ALREADY_BOUND);

  qzNetSocket* accepted = nullptr;
  EXPECT_EQ(qzNetAccept(first, &accepted, nullptr, nullptr), QZ_NOT_LISTENING);
  EXPECT_EQ(accepted, nullptr);

  ASSERT_EQ(qzNetListen(first, 1), QZ_OK);
  qzNetSocket* second = open_tcp();
  // Reading back the port that the system chose gives an address certain to be in use while first
  // stays open.
  const qzNetAddress taken = loopback(local_port(first));
  EXPECT_EQ(qzNetBind(second, &taken, sizeof taken), QZ_ADDRESS_IN_USE);
  qzNetClose(&second);
  qzNetClose(&first);
}

TEST(Net, ConnectionRefused) {
  // A bound socket that does not listen keeps the port ours and refuses connections.
  qzNetSocket* bound = open_tcp();
  const qzNetAddress any_port = loopback(0);
  ASSERT_EQ(qzNetBind(bound, &any_port, sizeof any_port), QZ_OK);
  qzNetSocket* client = open_tcp();
  const qzNetAddress to = loopback(local_port(bound));
  EXPECT_EQ(qzNetConnect(client, &to, sizeof to), QZ_CONN_REFUSED);
  qzNetClose(&client);
  qzNetClose(&bound);
}

// At namespace scope because a signal handler is a plain function and cannot capture a local
// counter.
std::atomic<int> sigpipes{0};

TEST_F(Loopback, ResetByThePeerIsReportedWithoutASignal) {
  // The default action of SIGPIPE ends the process. Counting it instead turns a stray signal into
  // a failed expectation, and the previous action is put back at the end.
  struct sigaction counting {}, previous{};
  counting.sa_handler = [](int) { ++sigpipes; };
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &counting, &previous), 0);

  const qzNetLinger abortive{1, 0};
  ASSERT_EQ(qzNetSetLinger(server_, &abortive), QZ_OK);
  ASSERT_EQ(qzNetClose(&server_), QZ_OK);  // sends a reset

  char buffer[16];
  // This receive waits for the reset and takes the pending error off the socket. The send after it
  // then meets EPIPE, the error that normally brings SIGPIPE, and both must come out as
  // QZ_CONN_RESET.
  EXPECT_EQ(qzNetRecv(client_, buffer, sizeof buffer, 0), int32_t(QZ_CONN_RESET));
  const char data[] = "after the reset";
  EXPECT_EQ(qzNetSend(client_, data, sizeof data, 0), int32_t(QZ_CONN_RESET));
  EXPECT_EQ(sigpipes.load(), 0);
  sigaction(SIGPIPE, &previous, nullptr);
}

// Shutting a connection down ends it as closing it would, while the
// descriptor stays for the threads still holding it: with lingering on at 0
// seconds that is a reset, as an abortive close sends (the peer must not see
// an orderly end first); otherwise an orderly end. Either way later receives
// on our side fail or see the end, and a receive blocked in another thread
// wakes.
TEST_F(Loopback, AShutdownEndsTheConnectionAsItsCloseWould) {
  for (const bool abortive : {true, false}) {
    SCOPED_TRACE(abortive ? "lingering 0 seconds" : "no lingering");
    if (abortive) {
      const qzNetLinger linger{1, 0};
      ASSERT_EQ(qzNetSetLinger(client_, &linger), QZ_OK);
    }
    // Starts at 1, which is also what a successful receive of one octet returns, so only an end of
    // stream or an error passes the check below.
    std::atomic<int32_t> woken{1};
    std::thread blocked([&] {
      char octet;
      woken = qzNetRecv(client_, &octet, 1, 0);
    });
    // Gives the thread time to block in its receive. If it is slower than that, its receive starts
    // after the shutdown and must still return 0 or an error, so the check holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(qzNetShutdown(client_), QZ_OK);
    // The thread reads client_ through a reference, so it has to finish before TearDown closes the
    // socket and sets the pointer to null.
    blocked.join();
    EXPECT_LE(woken.load(), 0);
    char buffer[16];
    EXPECT_EQ(qzNetRecv(server_, buffer, sizeof buffer, 0), abortive ? int32_t(QZ_CONN_RESET) : 0);
    EXPECT_LE(qzNetRecv(client_, buffer, sizeof buffer, 0), 0);
    // A connection that was shut down cannot serve the second round, so the fixture is built anew.
    // The last SetUp leaves sockets that the framework's own TearDown then closes.
    TearDown();
    SetUp();
  }
}

TEST_F(Loopback, ReceiveTimeOut) {
  ASSERT_EQ(qzNetSetRecvTimeout(client_, 50), QZ_OK);
  char buffer[4];
  const auto start = Clock::now();
  EXPECT_EQ(qzNetRecv(client_, buffer, sizeof buffer, 0), int32_t(QZ_TIMED_OUT));
  // Compared with 40 ms, not the 50 that were set, to leave room for the coarseness of the
  // system's timers.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
  // A receive that was asked not to wait would block: that is not a time-out.
  EXPECT_EQ(qzNetRecv(client_, buffer, sizeof buffer, MSG_DONTWAIT), int32_t(QZ_IN_PROGRESS));
}

TEST_F(Loopback, LargeSendIsDeliveredWholeAndEndOfStreamReadsZero) {
  std::vector<uint8_t> sent(4 << 20);
  // As 7 is odd, the pattern runs through all 256 octet values before it repeats: element 37 holds
  // 259 modulo 256, which is 3. Octets out of place therefore show up in the comparison.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = uint8_t(i * 7);
  std::vector<uint8_t> received;
  // Reads in a thread of its own, because 4 MiB may be more than the socket buffers hold and the
  // send would then wait for a reader.
  auto reader = [&]() -> int32_t {
    uint8_t chunk[65536];
    for (;;) {
      const int32_t got = qzNetRecv(server_, chunk, sizeof chunk, 0);
      if (got <= 0) return got;
      received.insert(received.end(), chunk, chunk + got);
    }
  };
  TVM_Thread thread;
  // start takes a plain function and a void pointer, so the lambda captures nothing and turns the
  // pointer back into reader. reader lives on this stack frame and must outlast the thread.
  ASSERT_EQ(thread.start([](void* r) -> int32_t { return (*static_cast<decltype(reader)*>(r))(); }, &reader),
            QZ_OK);
  EXPECT_EQ(qzNetSend(client_, sent.data(), uint32_t(sent.size()), 0), int32_t(sent.size()));
  // Closing the sending end is what makes the receive return 0 and the reader leave its loop;
  // without it the join would not return.
  qzNetClose(&client_);
  int32_t last = -1;
  // received is filled without a lock, so it may be looked at only after the join.
  thread.join(&last);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(received, sent);
}

// A peer that stops reading: the bounded send waits for room only as long
// as it was given. (Every message the broker sends goes this way, so the
// other tests show it delivering whole.)
TEST_F(Loopback, ABoundedSendGivesUpOnAPeerThatStopsReading) {
  constexpr auto kBound = std::chrono::milliseconds(300);
  const std::vector<uint8_t> sent(16 << 20);  // more than the buffers of a loopback connection hold
  const auto start = Clock::now();
  EXPECT_EQ(qzNetSendWithin(client_, sent.data(), uint32_t(sent.size()), 0, uint32_t(kBound.count())),
            int32_t(QZ_TIMED_OUT));
  const auto spent = Clock::now() - start;
  // The lower limit shows that the send really waited for room; the 10 seconds on top of the upper
  // one allow for a busy machine.
  EXPECT_GE(spent, kBound);
  EXPECT_LT(spent, kBound + std::chrono::seconds(10)) << "unbounded, it would wait for the peer for ever";
  char octet = 0;
  // The status does not tell how much was sent: after a time-out the peer may already hold the
  // start of the message.
  EXPECT_EQ(qzNetRecv(server_, &octet, 1, 0), 1) << "part of it went";
}

TEST_F(Loopback, AnInterruptedReceiveIsRetried) {
  // An empty handler rather than SIG_IGN, since an ignored signal would not interrupt the blocked
  // receive.
  struct sigaction plain {}, previous{};
  plain.sa_handler = [](int) {};
  sigemptyset(&plain.sa_mask);
  plain.sa_flags = 0;  // no SA_RESTART: the receive sees EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &plain, &previous), 0);

  std::atomic<pthread_t> reader_id{};
  std::atomic<bool> started{false};
  auto reader = [&]() -> int32_t {
    // Stored before started is set, so that the id is valid once the waiting loop has seen the
    // flag.
    reader_id = pthread_self();
    started = true;
    char buffer[8];
    return qzNetRecv(client_, buffer, sizeof buffer, 0);
  };
  TVM_Thread thread;
  ASSERT_EQ(thread.start([](void* r) -> int32_t { return (*static_cast<decltype(reader)*>(r))(); }, &reader),
            QZ_OK);
  while (!started) qzOSThreadDelay(0.001);
  qzOSThreadDelay(0.05);  // let it block in recv
  // Aimed at the reader's thread; a signal sent to the whole process could be handled by another
  // one.
  pthread_kill(reader_id.load(), SIGUSR1);
  // Lets the interruption happen before there is data, or the receive could succeed without having
  // been retried.
  qzOSThreadDelay(0.05);
  ASSERT_EQ(qzNetSend(server_, "abc", 3, 0), 3);
  int32_t got = 0;
  thread.join(&got);
  EXPECT_EQ(got, 3);
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST(Net, HostLookupAndAddressTextAreCallerOwned) {
  char name[256] = {};
  EXPECT_EQ(qzNetGetHostName(name, sizeof name), QZ_OK);
  EXPECT_GT(std::strlen(name), 0u);

  qzNetHostEntry entry;
  // A numeric address needs no name server, so the result does not depend on the machine's
  // network.
  ASSERT_EQ(qzNetGetHostByName("127.0.0.1", &entry), QZ_OK);
  EXPECT_EQ(entry.address_type, QZ_AF_INET);
  ASSERT_EQ(entry.address_length, 4);
  ASSERT_FALSE(entry.addresses.empty());
  EXPECT_EQ(entry.addresses[0], (std::vector<uint8_t>{127, 0, 0, 1}));

  // The argument is in network order: 0xC0A80102 holds the octets 192, 168, 1 and 2. Both results
  // are kept and checked after the second call, which would expose a shared buffer.
  const std::string a = qzNetAddrToString(htonl(0x7F000001));
  const std::string b = qzNetAddrToString(htonl(0xC0A80102));
  EXPECT_EQ(a, "127.0.0.1");  // a second call does not overwrite the first
  EXPECT_EQ(b, "192.168.1.2");
}

class EventSet : public Loopback {
 protected:
  void SetUp() override {
    Loopback::SetUp();
    ASSERT_EQ(qzNetEventSetCreate(&set_), QZ_OK);
  }
  // The set goes first, while the sockets it watches are still open.
  void TearDown() override {
    if (set_ != nullptr) {
      EXPECT_EQ(qzNetEventSetDestroy(&set_), QZ_OK);
    }
    Loopback::TearDown();
  }
  qzNetEventSet* set_ = nullptr;
};

TEST_F(EventSet, SixteenSlotsAndASocketTakesOneSlotHoweverOftenAdded) {
  std::vector<qzNetSocket*> sockets;
  // One socket more than there are slots: the first 16 fill the set and the last one must be
  // turned away.
  for (int i = 0; i < QZ_EVENT_SET_SLOTS + 1; ++i) sockets.push_back(open_tcp());
  for (int i = 0; i < QZ_EVENT_SET_SLOTS; ++i) {
    ASSERT_EQ(qzNetEventSetAdd(set_, sockets[size_t(i)], QZ_EVENT_READ), QZ_OK) << i;
  }
  EXPECT_EQ(qzNetEventSetAdd(set_, sockets[0], QZ_EVENT_WRITE), QZ_OK) << "a member keeps its slot";
  EXPECT_EQ(qzNetEventSetAdd(set_, sockets.back(), QZ_EVENT_READ), QZ_FAILED) << "17th socket";
  EXPECT_EQ(qzNetEventSetClear(set_), QZ_OK);
  EXPECT_EQ(qzNetEventSetAdd(set_, sockets.back(), QZ_EVENT_READ), QZ_OK) << "room after a clear";
  // The last socket is still a member, so the set is emptied before the sockets are closed.
  qzNetEventSetClear(set_);
  for (qzNetSocket*& s : sockets) qzNetClose(&s);
}

TEST_F(EventSet, ArgumentErrors) {
  EXPECT_EQ(qzNetEventSetCreate(nullptr), QZ_NULL_EVENT_SET_POINTER);
  EXPECT_EQ(qzNetEventSetAdd(nullptr, client_, QZ_EVENT_READ), QZ_NULL_EVENT_SET);
  // A mode has to name an event: 0 names none, and 4 is refused as well.
  EXPECT_EQ(qzNetEventSetAdd(set_, client_, 0), QZ_BAD_MODE);
  EXPECT_EQ(qzNetEventSetAdd(set_, client_, 4), QZ_BAD_MODE);
  EXPECT_EQ(qzNetEventSetAdd(set_, nullptr, QZ_EVENT_READ), QZ_BAD_SOCKET);
  // Poll has one return value for everything: 1 for ready, 0 for not ready, and a status such as
  // this one for an error.
  EXPECT_EQ(qzNetEventSetPoll(set_, client_, QZ_EVENT_READ), QZ_BAD_SOCKET) << "not a member";
  qzNetEventSet* none = nullptr;
  // Destroying a null set is an error, which is why TearDown looks at set_ first.
  EXPECT_EQ(qzNetEventSetDestroy(&none), QZ_NULL_EVENT_SET);
}

TEST_F(EventSet, EmptySetReturnsAtOnceAndAQuietOneTimesOut) {
  const qzNetTimeout one_second{1, 0};
  auto start = Clock::now();
  EXPECT_EQ(qzNetEventSetWait(set_, nullptr), QZ_OK);  // without a time-out: a wait would be for ever
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

  // Nothing is sent to client_, so the wait can end only by its time-out.
  ASSERT_EQ(qzNetEventSetAdd(set_, client_, QZ_EVENT_READ), QZ_OK);
  start = Clock::now();
  EXPECT_EQ(qzNetEventSetWait(set_, &one_second), QZ_WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(990));
  // 0 and not QZ_BAD_SOCKET: the socket is still a member after the time-out, just not readable.
  EXPECT_EQ(qzNetEventSetPoll(set_, client_, QZ_EVENT_READ), 0u);
}

TEST_F(EventSet, ArrivingOctetsWakeTheWaitAndPollFindsTheMember) {
  ASSERT_EQ(qzNetEventSetAdd(set_, client_, QZ_EVENT_READ), QZ_OK);
  ASSERT_EQ(qzNetEventSetAdd(set_, server_, QZ_EVENT_READ), QZ_OK);
  // What server_ sends arrives at client_. Both are watched, so the polls must tell the one with
  // data from the one without.
  ASSERT_EQ(qzNetSend(server_, "x", 1, 0), 1);
  const qzNetTimeout five_seconds{5, 0};
  EXPECT_EQ(qzNetEventSetWait(set_, &five_seconds), QZ_OK);
  EXPECT_EQ(qzNetEventSetPoll(set_, client_, QZ_EVENT_READ), 1u);
  EXPECT_EQ(qzNetEventSetPoll(set_, server_, QZ_EVENT_READ), 0u);

  // A listener is readable when a connection waits to be accepted.
  ASSERT_EQ(qzNetEventSetAdd(set_, listener_, QZ_EVENT_READ), QZ_OK);
  qzNetSocket* another = open_tcp();
  const qzNetAddress to = loopback(local_port(listener_));
  ASSERT_EQ(qzNetConnect(another, &to, sizeof to), QZ_OK);
  // The octet sent earlier is still unread, so client_ is ready as well; it is the poll that shows
  // the listener is.
  EXPECT_EQ(qzNetEventSetWait(set_, &five_seconds), QZ_OK);
  EXPECT_EQ(qzNetEventSetPoll(set_, listener_, QZ_EVENT_READ), 1u);
  qzNetEventSetClear(set_);
  qzNetClose(&another);
}

}  // namespace
