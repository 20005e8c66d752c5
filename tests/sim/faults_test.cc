// Each scripted misbehaviour, as the bytes a client sees.
#include <gtest/gtest.h>

#include "raw_socket.h"
#include "session.h"
#include "sim/ior.h"
#include "sim/scanner.h"

namespace {

using namespace sim;
using namespace simtest;
using Bytes = std::vector<uint8_t>;

// The request id sent with GetStatus, which the scanner has to echo in its reply.
constexpr uint32_t kId = 3;

// A little-endian Reply: header with the given size, no contexts, the id,
// the status, then the body.
Bytes Reply(uint32_t size, uint32_t id, uint32_t status, const Bytes& body, uint8_t order = 1) {
  // An exact `size` counts from octet 12, so it is the body plus 12 for the contexts, id and
  // status: the 12-octet status body gives 24. `order` sets only the flag octet while the numbers
  // stay little-endian, so the big-endian row spells out its own bytes.
  return Concat({Octets("GIOP"), {1, 0, order, 1}, Le32(size), Le32(0), Le32(id), Le32(status),
                 body});
}

// The body of GetStatus on an idle scanner with paper in the feeder.
const Bytes kStatusBody = Concat({Le32(0), Le32(2), Le32(0)});  // result, adfState, currentJobId
const Bytes kStatusReply = Reply(0xFFFFFFFF, kId, 0, kStatusBody);

Bytes ForwardBody(const std::string& type_id, const std::string& host, uint16_t port,
                  const std::string& object) {
  // The body starts at octet 24 of the message, after 12 octets of message header and 12 of reply
  // header, and CDR padding is counted from the message's start.
  CdrWriter w(ByteOrder::kLittle, 24);
  PutIor(w, MakeIor(type_id, host, port, "scansim", object));
  return w.take();
}

// Whether the scanner hangs up after its bytes. It decides how the test reads: up to the close, or
// an exact count followed by a check for silence.
enum class After { kClosed, kOpen };

struct Row {
  const char* name;
  std::vector<fault::Action> actions;
  Bytes expected;  // everything the client receives for one GetStatus
  After after;
};

std::vector<Row> Rows(uint16_t port) {
  // The id ends at octet 54 of the message, hence two pad octets before the minor code at 56. The
  // body is 4 + 26 + 2 + 4 + 4 = 40 octets, and 12 more give the size of 52.
  const Bytes no_permission = Concat({Le32(26), Octets("IDL:CORBA/NoPermission:1.0"), {0, 0},
                                      Le32(0), Le32(1)});  // id, pad, minor, completed NO
  // A complete, well-formed reply under an id that no request here used.
  const Bytes stray = Reply(0xFFFFFFFF, 0xDEAD, 0, kStatusBody);
  // Sizes follow from the bodies. The user exception's data comes straight after its 17-octet id,
  // unpadded: 12 + 4 + 17 + 4 = 37. Three trailing octets leave the size at 24 when sent outside
  // it and make it 27 when inside. The oversized count overwrites the body's octets 4 to 7, where
  // adfState stands.
  return {
      {"system exception, exact size", {fault::SystemException{"IDL:CORBA/NoPermission:1.0"}},
       Reply(52, kId, 2, no_permission), After::kOpen},
      {"user exception", {fault::UserException{"IDL:ScanError:1.0", {1, 2, 3, 4}}},
       Reply(37, kId, 1, Concat({Le32(17), Octets("IDL:ScanError:1.0"), {1, 2, 3, 4}})),
       After::kOpen},
      {"system exception of unknown size",
       {fault::SystemException{"IDL:CORBA/NoPermission:1.0"}, fault::UnknownSize{}},
       Reply(0xFFFFFFFF, kId, 2, no_permission), After::kOpen},
      {"exact size on an ordinary reply", {fault::ExactSize{}}, Reply(24, kId, 0, kStatusBody),
       After::kOpen},
      {"big-endian", {fault::BigEndian{}},
       Concat({Octets("GIOP"), {1, 0, 0, 1}, Be32(0xFFFFFFFF), Be32(0), Be32(kId), Be32(0),
               Be32(0), Be32(2), Be32(0)}),
       After::kOpen},
      {"cut mid-reply", {fault::Cut{16}}, Bytes(kStatusReply.begin(), kStatusReply.begin() + 16),
       After::kClosed},
      {"silence", {fault::Silence{}}, {}, After::kOpen},
      {"CloseConnection, then close", {fault::CloseConnection{}},
       Concat({Octets("GIOP"), {1, 0, 1, 5}, Le32(0)}), After::kClosed},
      {"CloseConnection, then the reply", {fault::CloseConnection{false}},
       Concat({Octets("GIOP"), {1, 0, 1, 5}, Le32(0), kStatusReply}), After::kOpen},
      {"unknown request id first", {fault::UnknownRequestId{}}, Concat({stray, kStatusReply}),
       After::kOpen},
      {"unknown request id only", {fault::UnknownRequestId{0xDEAD, false}}, stray, After::kOpen},
      {"forward to the same object", {fault::LocationForward{}},
       Reply(0xFFFFFFFF, kId, 3, ForwardBody("IDL:Scan2:1.0", "127.0.0.1", port, "Scan2")),
       After::kOpen},
      {"forward to another host", {fault::LocationForward{"Device", "10.0.0.9", 9999}},
       Reply(0xFFFFFFFF, kId, 3, ForwardBody("IDL:Device:1.0", "10.0.0.9", 9999, "Device")),
       After::kOpen},
      {"unknown reply status", {fault::ReplyStatus{7}}, Reply(0xFFFFFFFF, kId, 7, {}), After::kOpen},
      {"oversized count", {fault::OversizedCount{4, 0x7FFFFFF0}},
       Reply(0xFFFFFFFF, kId, 0, Concat({Le32(0), Le32(0x7FFFFFF0), Le32(0)})), After::kOpen},
      {"bytes after an exact-size reply", {fault::TrailingBytes{{0xEE, 0xEE, 0xEE}}},
       Concat({Reply(24, kId, 0, kStatusBody), {0xEE, 0xEE, 0xEE}}), After::kOpen},
      {"bytes inside the size after the last value", {fault::TrailingBytes{{0xEE, 0xEE, 0xEE}, true}},
       Reply(27, kId, 0, Concat({kStatusBody, {0xEE, 0xEE, 0xEE}})), After::kOpen},
  };
}

TEST(Faults, EachMisbehaviourOnTheWire) {
  // Made with port 0 just for the number of rows and their actions, since the scanner needs its
  // faults before it has a port. The expected bytes of this pass are not used.
  const std::vector<Row> scripts = Rows(0);
  for (size_t i = 0; i < scripts.size(); ++i) {
    Config c;
    // Occurrence 0 applies the action to every GetStatus. A row with several actions has them
    // combined in one reply.
    for (const fault::Action& a : scripts[i].actions) c.faults.push_back(Fault{"GetStatus", 0, a});
    Scanner scanner(c);
    ASSERT_TRUE(scanner.start());
    // Rows that name the port are made once it is known.
    const Row row = Rows(scanner.service_port())[i];
    SCOPED_TRACE(row.name);
    const Bytes& expected = row.expected;
    Session s(scanner.service_port());
    ASSERT_TRUE(s.send(kId, kScan2Object, "GetStatus"));
    if (row.after == After::kClosed) {
      EXPECT_EQ(s.socket().read_to_end(), expected);
      continue;
    }
    EXPECT_EQ(s.socket().read(expected.size()), expected);
    // The read above stops at the expected count, so this is what catches surplus octets. For the
    // silence row, which expects none, it is the whole check.
    EXPECT_TRUE(s.socket().silent_for(100));
    // The connection still serves what the script leaves alone.
    ASSERT_TRUE(s.send(kId + 1, kScan2Object, "_get_userReadyToScan"));
    // 24 octets before the body and one unsigned long make 28.
    EXPECT_EQ(s.socket().read(28), Reply(0xFFFFFFFF, kId + 1, 0, Le32(1)));
  }
}

TEST(Faults, OversizedCountInsideARecord) {
  Config c;
  // GetCapabilities: the result, then the model id's count.
  c.faults = {Fault{"GetCapabilities", 0, fault::OversizedCount{4, 0xFFFFFFF0}}};
  Scanner scanner(c);
  ASSERT_TRUE(scanner.start());
  Session s(scanner.service_port());
  ASSERT_TRUE(s.send(1, kScan2Object, "GetCapabilities"));
  giop::Header h;
  giop::ReplyHeader rh;
  ASSERT_TRUE(s.read_reply(h, rh));
  // Starting at 1 keeps the check for 0 from passing on a value that was never read.
  uint32_t result = 1, count = 0;
  ASSERT_TRUE(s.body().get_ulong(result) && s.body().get_ulong(count));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(count, 0xFFFFFFF0u);
}

TEST(Faults, OccurrencePicksOneRequest) {
  Config c;
  // Occurrences count from 1, so this touches the second GetStatus and leaves the first and third
  // alone.
  c.faults = {Fault{"GetStatus", 2, fault::ReplyStatus{7}}};
  Scanner scanner(c);
  ASSERT_TRUE(scanner.start());
  Session s(scanner.service_port());
  std::vector<uint32_t> statuses;
  for (uint32_t id = 1; id <= 3; ++id) {
    ASSERT_TRUE(s.send(kId, kScan2Object, "GetStatus"));
    // The reply with status 7 has no body and ends at octet 24. Asking for 36 there would wait for
    // octets that do not come.
    const Bytes reply = s.socket().read(id == 2 ? 24 : 36);
    // Octet 20 is the low octet of the little-endian status, after the 12-octet header, the
    // context count and the id. 0xFF marks a reply too short to hold one.
    statuses.push_back(reply.size() >= 24 ? reply[20] : 0xFF);
  }
  EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 7, 0}));
}

TEST(Faults, ForwardLoopAndForwardOnce) {
  for (uint32_t occurrence : {0u, 1u}) {
    SCOPED_TRACE(occurrence == 0 ? "every request forwarded: a loop" : "only the first");
    Config c;
    c.faults = {Fault{"_is_a", occurrence, fault::LocationForward{}}};
    Scanner scanner(c);
    ASSERT_TRUE(scanner.start());
    Session s(scanner.service_port());
    std::vector<uint32_t> statuses;
    for (uint32_t id = 1; id <= 3; ++id) {
      ASSERT_TRUE(s.send(id, kDeviceObject, "_is_a",
                         [](CdrWriter& w) { w.put_string("IDL:Device:1.0"); }));
      giop::Header h;
      giop::ReplyHeader rh;
      ASSERT_TRUE(s.read_reply(h, rh));
      statuses.push_back(rh.reply_status);
      // The status decides the body's form: a reference for a forward, a single boolean octet for
      // an answer. The reference names the Device type again, so a client that follows it asks the
      // same object.
      if (rh.reply_status == giop::kLocationForward) {
        Ior ior;
        ASSERT_TRUE(GetIor(s.body(), ior));
        EXPECT_EQ(ior.type_id, "IDL:Device:1.0");
      } else {
        uint8_t answer = 0;
        ASSERT_TRUE(s.body().get_octet(answer));
      }
    }
    // Occurrence 0 gives 3, 3, 3 and occurrence 1 gives 3, 0, 0.
    const uint32_t first_later = occurrence == 0 ? giop::kLocationForward : giop::kNoException;
    EXPECT_EQ(statuses, (std::vector<uint32_t>{3, first_later, first_later}));
  }
}

TEST(Faults, ScriptChangesWhileRunning) {
  Scanner scanner;
  ASSERT_TRUE(scanner.start());
  Session s(scanner.service_port());
  ASSERT_TRUE(s.send(kId, kScan2Object, "GetStatus"));
  EXPECT_EQ(s.socket().read(36), kStatusReply);
  // The empty operation name matches GetStatus here too. The new script takes hold on a connection
  // that is already open, and the next reply stops after five octets and a close.
  scanner.set_faults({Fault{"", 0, fault::Cut{5}}});
  ASSERT_TRUE(s.send(kId, kScan2Object, "GetStatus"));
  EXPECT_EQ(s.socket().read_to_end(), Bytes(kStatusReply.begin(), kStatusReply.begin() + 5));
}

}  // namespace
