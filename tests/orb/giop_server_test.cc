// The server side of GIOP on a scripted connection: Requests for a servant
// of this process, the Replies it answers with (checked against octets
// written by hand), and the messages it refuses.
#include "calculator_servant.h"
#include "cindral/vek_orb.h"
#include "giop/server_messages.h"
#include "iiop/dispatch_frame.h"
#include "scripted_connection.h"
#include "usb/dispatch_frame.h"
#include "server_wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace wire;
using namespace server_wire;

// Runs scripted Requests through GIOP_Transport::read_message against a calculator servant of this
// process and compares the octets sent back with ones built by hand. SetUp gives the broker the id
// "ORB1" and registers the servant's record as "calc", so a key has to carry both names to reach
// it. Serve feeds a script through a fresh connection and copies out what was sent before letting
// the connection go. The servant and its call counter are shared by all the Serve calls of one
// test, so the counts checked at the end of a test are totals over its rows.
class GiopServer : public ::testing::Test {
 protected:
  void SetUp() override {
    _VEK_ORB::set_instance_id(_Cindral_String("ORB1"));
    servant_ = new calculator::Servant;
    // The flag lives in the fixture, so it can still be read after the servant is gone, when
    // servant_ itself must not be touched.
    servant_->deleted = &servant_deleted_;
    record_ = new _Cindral_ServantRecord(servant_);
    ASSERT_TRUE(_VEK_ORB::add_local_servant(_Cindral_String("calc"), record_));
  }
  void TearDown() override {
    // In the test that deactivates during a call this is the second request on the same record, so
    // the record must outlast its servant.
    record_->request_deactivation();
    _VEK_ORB::remove_local_servant(_Cindral_String("calc"));
    _VEK_ORB::set_instance_id(_Cindral_String());
  }

  // Serves the script message by message until the connection is to be
  // closed or nothing is left; whether it stays open.
  bool Serve(const Bytes& script, GIOP_Transport::FrameMaker make_frame = _IIOP_DispatchFrame::make) {
    connection_ = new ScriptedConnection(script);
    // The test holds its own reference so that sent and unread() can still be read after the loop,
    // even when a message ended the connection.
    connection_->add_ref();
    bool open = true;
    // Stops at the first message that read_message answers with false, leaving the rest of the
    // script unread. An empty script reads nothing and returns true.
    while (open && connection_->unread() > 0)
      open = GIOP_Transport::read_message(*connection_, make_frame);
    sent_ = connection_->sent;
    unread_ = connection_->unread();
    connection_->release();
    return open;
  }

  calculator::Servant* servant_ = nullptr;
  bool servant_deleted_ = false;
  _Cindral_ServantRecord* record_ = nullptr;
  ScriptedConnection* connection_ = nullptr;
  std::vector<Bytes> sent_;
  size_t unread_ = 0;
};

// Replies of this (little-endian) host, derived by hand.
const Bytes kDenyReply = Cat({
    Chars("GIOP"), {1, 0, 1, 1},
    Le(52),                                      // the body's exact length
    Le(0), Le(9),                                // contexts, request id
    Le(2),                                       // SYSTEM_EXCEPTION
    Le(26), Chars("IDL:CORBA/NoPermission:1.0"), {0, 0},  // repository id, two pads
    Le(0),                                       // minor
    Le(0),                                       // completed YES
});

// The length counts from offset 12: three longs (12), the id's count (4), 21 characters, 3 pads
// and the limit (4) make 44. The id ends at offset 49, and the pads bring the limit to 52.
const Bytes kOverflowReply = Cat({
    Chars("GIOP"), {1, 0, 1, 1},
    Le(44),                                           // body length
    Le(0), Le(11),                                    // contexts, request id
    Le(1),                                            // USER_EXCEPTION
    Le(21), Chars("IDL:Test/Overflow:1.0"), {0, 0, 0},  // repository id, three pads
    Le(100),                                          // limit
});

// A system-exception Reply of a kind with no members of its own beyond
// minor and completed.
Bytes SystemReply(uint32_t id, const std::string& repository_id, uint32_t completed) {
  Message body;
  // Twelve zero octets take the header's room, so the pads after the repository id fall where they
  // would in the whole message. They are cut off again below.
  body.octets(Bytes(12, 0)).ulong(0).ulong(id).ulong(2).text(repository_id).ulong(0).ulong(completed);
  // For "IDL:CORBA/Unknown:1.0" this gives 12 + 4 + 21 + 3 pads + 8 = 48.
  const uint32_t length = uint32_t(body.bytes.size() - 12);
  return Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(length), Bytes(body.bytes.begin() + 12, body.bytes.end())});
}

TEST_F(GiopServer, RepliesAgainstHandDerivedOctets) {
  struct Row {
    const char* name;
    Bytes request;
    Bytes reply;
  } rows[] = {
      {"result, inout and out values", Request(5, true, "add").ulong(2).ulong(3).bytes, kAddReply},
      {"a system exception the servant recorded", Request(9, true, "deny").bytes, kDenyReply},
      {"a user exception the servant recorded", Request(11, true, "overflow").ulong(7).bytes, kOverflowReply},
      {"a C++ exception from the servant: Unknown, completed MAYBE",
       Request(12, true, "explode").ulong(1).bytes, SystemReply(12, "IDL:CORBA/Unknown:1.0", 2)},
      {"an operation the servant does not serve: BadOperation, completed NO",
       Request(13, true, "divide").sized().bytes, SystemReply(13, "IDL:CORBA/BadOperation:1.0", 1)},
      {"a key B nobody serves: InvalidObjRef, completed NO",
       Request(14, true, "add", Key("IIOP1.0", "ORB1", "none")).ulong(2).ulong(3).sized().bytes,
       SystemReply(14, "IDL:CORBA/InvalidObjRef:1.0", 1)},
      {"another broker's key A: InvalidObjRef",
       Request(15, true, "add", Key("IIOP1.0", "ORB2", "calc")).ulong(2).ulong(3).sized().bytes,
       SystemReply(15, "IDL:CORBA/InvalidObjRef:1.0", 1)},
      {"arguments cut short by the stated size: Marshaling, completed NO",
       Request(16, true, "add").ulong(2).sized().bytes, SystemReply(16, "IDL:CORBA/Marshaling:1.0", 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Failed calls keep the connection open too. Rows that leave arguments unread, such as
    // "divide", state their size with sized(), so the server can skip to the end of the message.
    EXPECT_TRUE(Serve(row.request));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0], row.reply);
  }
}

TEST_F(GiopServer, ABigEndianRequestIsAnsweredInOurOrder) {
  Message request = Request(5, true, "add", kCalculatorKey, 0, false);
  request.ulong(2).ulong(3);
  EXPECT_TRUE(Serve(request.bytes));
  ASSERT_EQ(sent_.size(), 1u);
  // The same octets as for the little-endian Request: the Reply's byte order does not follow the
  // caller's.
  EXPECT_EQ(sent_[0], kAddReply);
}

TEST_F(GiopServer, AServantMaySendItsReplyItself) {
  Message request = Request(21, true, "mix");
  request.real(1.5).octet(4).octet(1);
  EXPECT_TRUE(Serve(request.bytes));
  Message reply;
  // A Reply the servant sends itself states the unknown size 0xFFFFFFFF, where kDenyReply states
  // its exact 52.
  reply.octets(Chars("GIOP")).octets({1, 0, 1, 1}).octets(Le(0xFFFFFFFF));
  reply.ulong(0).ulong(21).ulong(0).octet(0).real(6.0);  // no result; flag negated, then y
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], reply.bytes);
}

TEST_F(GiopServer, OneWayRequestsGetNoReplyEvenWhenTheServantFails) {
  const char* operations[] = {"add", "deny", "explode", "divide"};
  for (const char* operation : operations) {
    SCOPED_TRACE(operation);
    // sized() matters here because "deny" and "divide" leave the two arguments unread; without a
    // known end the connection would have to close.
    EXPECT_TRUE(Serve(Request(30, false, operation).ulong(2).ulong(3).sized().bytes));
    EXPECT_TRUE(sent_.empty());
  }
  // "divide" counts as well: the call reaches the servant before it turns out not to serve the
  // operation.
  EXPECT_EQ(servant_->calls, 4);
}

TEST_F(GiopServer, RequestsOnOneConnectionAreServedInOrder) {
  // The first Request states no size, so the second is found only if reading "add" takes exactly
  // its two arguments and nothing beyond.
  const Bytes script = Cat({Request(5, true, "add").ulong(2).ulong(3).bytes, Request(9, true, "deny").bytes});
  EXPECT_TRUE(Serve(script));
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0], kAddReply);
  EXPECT_EQ(sent_[1], kDenyReply);
}

TEST_F(GiopServer, ALocateRequestIsReadAndLeftUnanswered) {
  Message locate;
  locate.octets(Chars("GIOP")).octets({1, 0, 1, 3}).octets(Le(0)).ulong(40).sequence(kCalculatorKey).sized();
  Message unsized;
  // With no size stated, the end of this message is known only by reading the request id and the
  // whole key.
  unsized.octets(Chars("GIOP")).octets({1, 0, 1, 3}).octets(Le(0xFFFFFFFF)).ulong(41).sequence(kCalculatorKey);
  const Bytes script = Cat({locate.bytes, unsized.bytes, Request(5, true, "add").ulong(2).ulong(3).bytes});
  EXPECT_TRUE(Serve(script)) << "the connection stays open";
  ASSERT_EQ(sent_.size(), 1u) << "only the Request behind them is answered";
  EXPECT_EQ(sent_[0], kAddReply);
}

TEST_F(GiopServer, MessagesThatCloseTheConnection) {
  Message huge;
  // 16777217, one octet over the cap. No body follows, so the stated size alone has to cause the
  // refusal.
  huge.octets(Chars("GIOP")).octets({1, 0, 1, 0}).octets(Le((16u << 20) + 1));
  Message cancel;
  cancel.octets(Chars("GIOP")).octets({1, 0, 1, 2}).octets(Le(4)).ulong(5);
  // Cut to 30 octets below, this ends inside the object key, whose count sits at offsets 24 to 27
  // and whose octets start at 28.
  const Bytes add = Request(5, true, "add").bytes;
  struct Row {
    const char* name;
    Bytes script;
    size_t replies;
  } rows[] = {
      {"a header cut short", Bytes{'G', 'I', 'O', 'P', 1, 0}, 0},
      {"version 1.1", Cat({Chars("GIOP"), {1, 1, 1, 0}, Le(0xFFFFFFFF)}), 0},
      {"a stated size past the 16 MiB cap", huge.bytes, 0},
      {"a CancelRequest", cancel.bytes, 0},
      {"a Reply sent to the server", Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(0)}), 0},
      {"a Request header cut short", Bytes(add.begin(), add.begin() + 30), 0},
      {"a raw object key", Request(5, true, "add", Bytes{1, 2, 3, 4}).ulong(2).ulong(3).bytes, 0},
      {"the key of another transport",
       Request(5, true, "add", Key("USBIOP1.0", "ORB1", "calc")).ulong(2).ulong(3).bytes, 0},
      {"arguments left unread in a message of unknown size: answered, then closed",
       Request(5, true, "divide").ulong(2).bytes, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(Serve(row.script));
    // Only "divide" gets a Reply. Its argument is left unread and the message has no known end, so
    // the start of a next message cannot be found and the connection closes after the answer.
    EXPECT_EQ(sent_.size(), row.replies);
  }
  EXPECT_EQ(servant_->calls, 1) << "only divide reached the servant";
}

TEST_F(GiopServer, EachTransportsFrameTakesKeysOfItsOwnMagicOnly) {
  const auto add = [](const Bytes& key) { return Request(5, true, "add", key).ulong(2).ulong(3).bytes; };
  struct Row {
    const char* name;
    GIOP_Transport::FrameMaker make_frame;
    Bytes key;
    bool served;
  } rows[] = {
      {"TCP, its own magic", _IIOP_DispatchFrame::make, Key("IIOP1.0", "ORB1", "calc"), true},
      {"USB, its own magic", _UsbIOP_DispatchFrame::make, Key("USBIOP1.0", "ORB1", "calc"), true},
      {"USB, the TCP magic", _UsbIOP_DispatchFrame::make, Key("IIOP1.0", "ORB1", "calc"), false},
      {"USB, a raw key", _UsbIOP_DispatchFrame::make, Bytes{1, 'U', 'S', 'B'}, false},
      {"USB, the magic cut short", _UsbIOP_DispatchFrame::make, Key("USBIOP1.", "ORB1", "calc"), false},
      {"TCP, a magic one letter off", _IIOP_DispatchFrame::make, Key("IIOP1.1", "ORB1", "calc"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The frame maker decides which magic is accepted: the key that is served over TCP closes the
    // connection when the USB maker is used. A foreign magic gets no InvalidObjRef Reply, unlike a
    // wrong key A or B.
    EXPECT_EQ(Serve(add(row.key), row.make_frame), row.served);
    if (row.served) {
      ASSERT_EQ(sent_.size(), 1u);
      EXPECT_EQ(sent_[0], kAddReply);
    } else {
      EXPECT_TRUE(sent_.empty()) << "refused without a reply";
    }
  }
  EXPECT_EQ(servant_->calls, 2);
}

TEST_F(GiopServer, ACallIsCountedInTheServantRecordWhileItRuns) {
  int32_t during = 0;
  servant_->during_call = [&] {
    // Summed over the four counters, because the test does not depend on which of them holds the
    // running call.
    for (uint32_t i = 0; i < 4; ++i) during += record_->calls(i);
  };
  EXPECT_TRUE(Serve(Request(5, true, "add").ulong(2).ulong(3).bytes));
  EXPECT_EQ(during, 1);
  // Checked one by one, since a sum of zero could hide a call entered in one counter and left in
  // another.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(record_->calls(i), 0);
}

TEST_F(GiopServer, AServantDeactivatedDuringItsCallGoesWhenTheCallLeaves) {
  servant_->during_call = [&] {
    // Asked from inside the call, so the record has to put off the deletion until the call has
    // left.
    record_->request_deactivation();
    EXPECT_FALSE(servant_deleted_) << "not under the running call";
  };
  EXPECT_TRUE(Serve(Request(5, true, "add").ulong(2).ulong(3).bytes));
  // From here on servant_ dangles; only the flag and the sent octets may be looked at.
  EXPECT_TRUE(servant_deleted_);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], kAddReply) << "the call itself is answered";

  // Nobody reads these arguments, so the size must be stated for the connection to stay open. The
  // test has not removed the name "calc" itself at this point.
  EXPECT_TRUE(Serve(Request(14, true, "add").ulong(2).ulong(3).sized().bytes));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], SystemReply(14, "IDL:CORBA/InvalidObjRef:1.0", 1)) << "the next finds nobody";
}

// Hands every call on to the servant of another record.
class Forwarder : public _Cindral_Servant {
 public:
  explicit Forwarder(_Cindral_ServantRecord& to) : to_(to) {}
  int32_t _is_a(const _Cindral_TypeRef&) override { return 1; }
  _Cindral_TypeRef _type() const override { return calculator::interface_type(); }
  int64_t _begin_call(_Cindral_ServerRequest& request) override {
    // Redirecting here, before dispatch, makes the target record's servant run the operation, so
    // this servant's own _dispatch must not be reached.
    request.redirect(to_);
    return 77;
  }
  void _dispatch(_Cindral_ServerRequest&) override { ADD_FAILURE() << "the call was handed on"; }

 private:
  // Not owned: the target record has to stay valid for as long as calls can arrive here.
  _Cindral_ServantRecord& to_;
};

TEST_F(GiopServer, AServantMayHandTheCallToAnotherRecord) {
  auto* forwarder = new _Cindral_ServantRecord(new Forwarder(*record_));
  ASSERT_TRUE(_VEK_ORB::add_local_servant(_Cindral_String("front"), forwarder));
  EXPECT_TRUE(Serve(Request(5, true, "add", Key("IIOP1.0", "ORB1", "front")).ulong(2).ulong(3).bytes));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0], kAddReply);
  // Shows the call ran once on the calculator, not merely that a matching Reply was sent.
  EXPECT_EQ(servant_->calls, 1);
  // TearDown only clears "calc". Left registered, "front" would outlive the test and keep
  // referring to record_, so it goes first.
  forwarder->request_deactivation();
  _VEK_ORB::remove_local_servant(_Cindral_String("front"));
}

TEST(GiopServerMessages, CloseConnectionOctets) {
  auto* connection = new ScriptedConnection({});
  connection->add_ref();
  EXPECT_TRUE(GIOP_Transport::send_close_connection(*connection,
                                                    std::chrono::steady_clock::now() + std::chrono::seconds(1)));
  ASSERT_EQ(connection->sent.size(), 1u);
  // The whole message is the 12-octet header, with type 5 and no body.
  EXPECT_EQ(connection->sent[0], Cat({Chars("GIOP"), {1, 0, 1, 5}, Le(0)}));  // CloseConnection, size 0
  // Released only after the checks, because they read the sent octets from the connection itself.
  connection->release();
}

}  // namespace
