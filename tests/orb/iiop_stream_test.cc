// The TCP message streams on a loopback connection: writes in pieces, reads
// that take no more than the message, and reads bounded in time.
#include "giop/message.h"
#include "giop/message_start.h"
#include "iiop/connection.h"
#include "iiop/streams.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <string>
#include <netinet/in.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

qzNetAddress Loopback(uint16_t port) {
  return qzNetAddress{sizeof(qzNetAddress), uint8_t(QZ_AF_INET), htons(port), htonl(INADDR_LOOPBACK)};
}

// A client socket connected to a server socket over loopback.
class TcpStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    qzNetSocket* listener = nullptr;
    ASSERT_EQ(qzNetOpen(&listener, QZ_AF_INET, QZ_SOCK_STREAM, QZ_IPPROTO_TCP), QZ_OK);
    const qzNetAddress any = Loopback(0);
    ASSERT_EQ(qzNetBind(listener, &any, sizeof any), QZ_OK);
    ASSERT_EQ(qzNetListen(listener, 1), QZ_OK);
    qzNetAddress bound{};
    uint32_t length = sizeof bound;
    ASSERT_EQ(qzNetGetSockName(listener, &bound, &length), QZ_OK);
    qzNetSocket* socket = nullptr;
    ASSERT_EQ(qzNetOpen(&socket, QZ_AF_INET, QZ_SOCK_STREAM, QZ_IPPROTO_TCP), QZ_OK);
    ASSERT_EQ(qzNetConnect(socket, &bound, sizeof bound), QZ_OK);
    ASSERT_EQ(qzNetAccept(listener, &server_, nullptr, nullptr), QZ_OK);
    qzNetClose(&listener);
    client_ = new IIOP_Transport::ListeningPoint({}, socket);
    connection_ = _Cindral_ConnectionRef(client_);
  }
  void TearDown() override {
    IIOP_Transport::set_read_timeout_ms(IIOP_Transport::kDefaultReadTimeoutMs);
    if (server_ != nullptr) qzNetClose(&server_);
  }

  void Send(const Bytes& octets) {
    ASSERT_EQ(qzNetSend(server_, octets.data(), uint32_t(octets.size()), 0), int32_t(octets.size()));
  }
  Bytes Receive(size_t count) {
    Bytes out(count);
    size_t got = 0;
    qzNetSetRecvTimeout(server_, 2000);
    while (got < count) {
      const int32_t n = qzNetRecv(server_, out.data() + got, uint32_t(count - got), 0);
      if (n <= 0) break;
      got += size_t(n);
    }
    out.resize(got);
    return out;
  }

  IIOP_Transport::ListeningPoint* client_ = nullptr;  // the connection's, through connection_
  _Cindral_ConnectionRef connection_;
  qzNetSocket* server_ = nullptr;
};

TEST_F(TcpStreams, WritesArriveWholeAndInOrder) {
  Bytes written(10000);
  for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i % 251);
  IIOP_Transport::OutStream out(client_);
  EXPECT_EQ(out.piece_size(), 4096);
  ASSERT_TRUE(out.put_octets(written.data(), uint32_t(written.size())));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(out.length(), 0u);
  EXPECT_EQ(Receive(written.size()), written);
}

// Each send the stream makes, seen one by one: the connection's descriptor is
// swapped for one end of a packet socket pair, which keeps every send apart.
TEST(TcpOutStream, TenThousandOctetsGoOutAsTwoFullPiecesAndTheRest) {
  const int free_number = open("/dev/null", O_RDONLY);  // the number the socket will get
  ASSERT_GE(free_number, 0);
  close(free_number);
  qzNetSocket* socket = nullptr;
  ASSERT_EQ(qzNetOpen(&socket, QZ_AF_INET, QZ_SOCK_STREAM, QZ_IPPROTO_TCP), QZ_OK);
  auto* point = new IIOP_Transport::ListeningPoint({}, socket);
  _Cindral_ConnectionRef connection(point);  // closes the descriptor at the end
  int recorder[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, recorder), 0);
  ASSERT_EQ(dup3(recorder[0], free_number, O_CLOEXEC), free_number) << "the socket took another number";
  close(recorder[0]);

  Bytes written(10000);
  for (size_t i = 0; i < written.size(); ++i) written[i] = uint8_t(i % 251);
  {
    IIOP_Transport::OutStream out(point);
    ASSERT_TRUE(out.put_octets(written.data(), uint32_t(written.size())));
    ASSERT_TRUE(out.flush());
  }
  std::vector<size_t> sends;
  Bytes arrived;
  uint8_t packet[65536];
  for (ssize_t n; (n = recv(recorder[1], packet, sizeof packet, MSG_DONTWAIT)) > 0;) {
    sends.push_back(size_t(n));
    arrived.insert(arrived.end(), packet, packet + n);
  }
  close(recorder[1]);
  EXPECT_EQ(sends, (std::vector<size_t>{4096, 4096, 1808}));
  EXPECT_EQ(arrived, written);
}

// The connection keeps one output stream from message to message: each
// message starts at position 0 (the alignment of its values counts from
// there), and a message begun while the thread is still writing another
// gets a stream of its own, so neither is cut into the other.
TEST_F(TcpStreams, EachMessageStartsAfreshAndANestedOneHasAStreamOfItsOwn) {
  CDR::OutStream* first = client_->new_out_stream();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->put_octet(1));
  ASSERT_TRUE(client_->finish_out_stream(first));
  CDR::OutStream* second = client_->new_out_stream();
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->put_ulong(0x01020304));
  ASSERT_TRUE(client_->finish_out_stream(second));
  Bytes value(4);
  const uint32_t host = 0x01020304;
  std::memcpy(value.data(), &host, 4);
  Bytes expected{1};
  expected.insert(expected.end(), value.begin(), value.end());
  EXPECT_EQ(Receive(5), expected) << "no pad before the second message's value";

  CDR::OutStream* outer = client_->new_out_stream();
  ASSERT_NE(outer, nullptr);
  ASSERT_TRUE(outer->put_chars("outer", 5));
  CDR::OutStream* inner = client_->new_out_stream();  // the send lock is recursive
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(inner, outer);
  ASSERT_TRUE(inner->put_chars("inner", 5));
  ASSERT_TRUE(client_->finish_out_stream(inner));
  ASSERT_TRUE(client_->finish_out_stream(outer));
  EXPECT_EQ(client_->send_depth(), 0);
  const Bytes both = Receive(10);
  EXPECT_EQ(std::string(both.begin(), both.end()), "innerouter");
}

TEST_F(TcpStreams, AMessageOfUnknownEndLeavesTheNextOneAlone) {
  // A Reply of unknown size with one unsigned long body, then other octets.
  Send({'G', 'I', 'O', 'P', 1, 0, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF,  // header, size unknown
        0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0,                      // no contexts, id 9, status 0
        42, 0, 0, 0,                                             // the result
        'N', 'E', 'X', 'T'});
  {
    IIOP_Transport::InStream in(client_);
    GIOP::MessageHeader header;
    GIOP::ReplyHeader reply;
    uint32_t result = 0;
    ASSERT_TRUE(GIOP_Transport::read_message_start(in, header) && reply.read(in) && in.get_ulong(result));
    EXPECT_EQ(reply.request_id, 9u);
    EXPECT_EQ(result, 42u);
  }
  IIOP_Transport::InStream next(client_);
  char rest[4];
  ASSERT_TRUE(next.get_chars(rest, 4));
  EXPECT_EQ(std::string(rest, 4), "NEXT");
}

TEST_F(TcpStreams, ReadsAreBoundedInTime) {
  constexpr uint32_t kBoundMs = 200;
  // Far above the bound on a loaded machine, far below waiting for ever.
  constexpr std::chrono::seconds kUnbounded(10);
  IIOP_Transport::set_read_timeout_ms(kBoundMs);
  uint8_t into[4];
  {
    IIOP_Transport::InStream in(client_);
    const auto start = Clock::now();
    EXPECT_FALSE(in.get_octets(into, 4));
    const auto spent = Clock::now() - start;
    EXPECT_TRUE(in.timed_out());
    EXPECT_TRUE(in.peer_failed());
    EXPECT_GE(spent, std::chrono::milliseconds(kBoundMs - 10));
    EXPECT_LT(spent, kUnbounded);
  }
  {
    // Part of what was asked for, then nothing: the time-out still ends
    // it, and what came stays for the next reader.
    IIOP_Transport::InStream in(client_);
    Send({1, 2});
    EXPECT_FALSE(in.get_octets(into, 4));
    EXPECT_TRUE(in.timed_out());
  }
  EXPECT_EQ(client_->buffered(), 2u);

  // A peer that goes away ends the read at once, far inside a time-out
  // that would take half a minute.
  constexpr uint32_t kLongBoundMs = 30000;
  IIOP_Transport::set_read_timeout_ms(kLongBoundMs);
  qzNetClose(&server_);
  IIOP_Transport::InStream in(client_);
  const auto closed = Clock::now();
  EXPECT_FALSE(in.get_octets(into, 4));
  EXPECT_FALSE(in.timed_out());
  EXPECT_LT(Clock::now() - closed, std::chrono::milliseconds(kLongBoundMs / 2));
}

}  // namespace
