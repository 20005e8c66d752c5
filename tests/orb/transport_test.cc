// The transport registry, binding, and the base behaviour of connections.
#include "cindral/vek_env.h"
#include "fake_transport.h"
#include "fresh_process.h"
#include "scripted_connection.h"
#include "transport_names.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// TCP registered first, then USB, as the broker starts them. The cases run in
// a fresh process: a broker started by other suites has registered the real
// transports under these names.
class TwoTransports : public ::testing::Test {
 protected:
  TwoTransports()
      : tcp_(new FakeTransport("IIOP1.0", log_)),
        usb_(new FakeTransport("USBIOP1.0", log_)),
        tcp_holder_(tcp_),
        usb_holder_(usb_),
        record_(new_fake_record()) {}
  ~TwoTransports() override { record_->release(); }

  FakeLog log_;
  FakeTransport* tcp_;
  FakeTransport* usb_;
  _Cindral_Transport_Registration tcp_holder_;
  _Cindral_Transport_Registration usb_holder_;
  _Cindral_ObjectRecord* record_;
  _VEK_Environment env_;
};

TEST_F(TwoTransports, NamesAreUniqueAndTheNewestComesFirst) {
  EXPECT_IN_FRESH_PROCESS([&] {
    EXPECT_TRUE(tcp_holder_.registered());
    EXPECT_TRUE(usb_holder_.registered());
    EXPECT_EQ(TransportNames(), (std::vector<std::string>{"USBIOP1.0", "IIOP1.0"}));
    {
      _Cindral_Transport_Registration second(new FakeTransport("IIOP1.0", log_));
      EXPECT_FALSE(second.registered());
      EXPECT_EQ(TransportNames(), (std::vector<std::string>{"USBIOP1.0", "IIOP1.0"}));
    }
    // The refused holder went away without taking the other holder's transport along.
    EXPECT_EQ(TransportNames(), (std::vector<std::string>{"USBIOP1.0", "IIOP1.0"}));
    EXPECT_FALSE(register_transport(nullptr));
    EXPECT_FALSE(unregister_transport(nullptr));
  });
}

TEST_F(TwoTransports, BindingAsksTheNewestTransportFirst) {
  EXPECT_IN_FRESH_PROCESS([&] {
    EXPECT_FALSE(bind_object(record_, env_.call_info()).is_null());
    EXPECT_EQ(usb_->binds, 1);
    EXPECT_EQ(tcp_->binds, 0) << "the first that binds wins";
  });
}

TEST_F(TwoTransports, WithoutATransportEveryOneIsNotifiedOnceAndAskedTwice) {
  EXPECT_IN_FRESH_PROCESS([&] {
    tcp_->reachable = usb_->reachable = false;
    for (int32_t rebind : {0, 1}) {
      SCOPED_TRACE(rebind);
      tcp_->binds = usb_->binds = tcp_->rediscoveries = usb_->rediscoveries = 0;
      _Cindral_BindingPolicy::find(env_.call_info())->rebind = rebind;
      EXPECT_TRUE(bind_object(record_, env_.call_info()).is_null());
      EXPECT_TRUE(record_->bound_profile().is_null());
      for (FakeTransport* transport : {tcp_, usb_}) {
        EXPECT_EQ(transport->rediscoveries, rebind);
        EXPECT_EQ(transport->binds, 1 + rebind);
      }
    }
  });
}

TEST(Connection, AFailedFlushIsAFailedMessage) {
  auto* connection = new FakeConnection;
  connection->add_ref();
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    connection->fail_flush = fail;
    CDR::OutStream* out = connection->new_out_stream();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(connection->send_depth(), 1);
    ASSERT_TRUE(out->put_ulong(7));
    EXPECT_EQ(connection->finish_out_stream(out), !fail);
    EXPECT_EQ(connection->send_depth(), 0) << "the send lock is given back either way";
  }
  EXPECT_EQ(connection->sent.size(), 1u);
  connection->release();
}

class CountedConnection : public FakeConnection {
 public:
  explicit CountedConnection(bool& deleted) : deleted_(deleted) {}
  ~CountedConnection() override { deleted_ = true; }

 private:
  bool& deleted_;
};

TEST(Connection, TheLastReleaseDeletesIt) {
  bool deleted = false;
  auto* connection = new CountedConnection(deleted);
  connection->add_ref();
  connection->add_ref();
  connection->release();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(connection->references(), 1);
  connection->release();
  EXPECT_TRUE(deleted);
}

// A reader that borrows the received octets in place is the only reader
// until it settles: other reads and loans fail meanwhile, and what it did
// not use stays, in order, for the next reader.
TEST(Connection, ALoanIsTheOnlyReadUntilSettledAndKeepsTheRest) {
  auto* connection = new ScriptedConnection({1, 2, 3, 4, 5});
  connection->add_ref();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  const auto view = connection->lend(3, deadline);
  ASSERT_NE(view.octets, nullptr);
  ASSERT_EQ(view.count, 5u);
  EXPECT_EQ(ScriptedConnection::Bytes(view.octets, view.octets + view.count), ScriptedConnection::Bytes({1, 2, 3, 4, 5}));
  uint8_t into[5] = {};
  EXPECT_EQ(connection->receive(into, 5, 1, deadline).count, 0u) << "read while lent";
  EXPECT_EQ(connection->lend(1, deadline).octets, nullptr) << "lent twice";
  connection->settle(2);
  EXPECT_EQ(connection->buffered(), 3u);
  ASSERT_EQ(connection->receive(into, 5, 3, deadline).count, 3u);
  EXPECT_EQ(ScriptedConnection::Bytes(into, into + 3), ScriptedConnection::Bytes({3, 4, 5}));
  connection->release();
}

}  // namespace
