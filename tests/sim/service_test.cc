// The scan service over loopback: hand-written requests in, replies out.
#include <gtest/gtest.h>

#include <thread>

#include "raw_socket.h"
#include "session.h"
#include "sim/ior.h"
#include "sim/page_source.h"
#include "sim/record_codec.h"
#include "sim/scan_constants.h"
#include "sim/scan_packet.h"
#include "sim/scanner.h"
#include "wait_until.h"

namespace {

using namespace sim;
using namespace simtest;
using Bytes = std::vector<uint8_t>;

// The Device object's key: key A "scansim", key B "Device".
const Bytes kDeviceKey = Concat({{1}, Octets("IIOP1.0"), Le32(7), Octets("scansim"), {0}, Le32(6),
                                 Octets("Device")});

// "_is_a" on the Device object, request id 5, as the client writes it.
Bytes IsARequest(const std::string& repository_id) {
  // With the size field set to unknown, the service can find the end only by decoding up to the
  // string's last octet. For "IDL:Device:1.0" that is 80 + 14 = 94 octets. The paddings hold only
  // while the 30-octet key and the five-letter operation keep their lengths, so a change to either
  // moves the offsets after it.
  return Concat({
      Octets("GIOP"), {1, 0, 1, 0},  // 0: magic, 1.0, little-endian, Request
      {0xFF, 0xFF, 0xFF, 0xFF},      // 8: size unknown
      Le32(0),                       // 12: no service contexts
      Le32(5),                       // 16: request id 5
      {1},                           // 20: response expected
      {0, 0, 0},                     // 21: pad to 24
      Le32(30), kDeviceKey,          // 24: object key (28 to 57)
      {0, 0},                        // 58: pad to 60
      Le32(5), Octets("_is_a"),      // 60: operation, no NUL
      {0, 0, 0},                     // 69: pad to 72
      Le32(0),                       // 72: empty principal
      Le32(static_cast<uint32_t>(repository_id.size())),  // 76: the argument
      Octets(repository_id),         // 80
  });
}

// The reply is 25 octets long, the count the tests pass to read(), and echoes the fixed request id
// 5 of IsARequest.
Bytes IsAReply(uint8_t answer) {
  return Concat({
      Octets("GIOP"), {1, 0, 1, 1},  // 0: magic, 1.0, little-endian, Reply
      {0xFF, 0xFF, 0xFF, 0xFF},      // 8: size unknown
      Le32(0),                       // 12: no service contexts
      Le32(5),                       // 16: request id 5
      Le32(0),                       // 20: NO_EXCEPTION
      {answer},                      // 24: the boolean result
  });
}

// Runs one scanner per test and talks to it over loopback. A test fills a Config, calls Start,
// then opens sessions on port(). Calling Start again replaces the scanner, so the port has to be
// asked for afresh.
class Service : public ::testing::Test {
 protected:
  void Start(Config c = {}) {
    // Overrides whatever time-out the caller's Config holds.
    c.read_timeout_ms = 1000;
    scanner_ = std::make_unique<Scanner>(std::move(c));
    ASSERT_TRUE(scanner_->start());
  }
  uint16_t port() const { return scanner_->service_port(); }

  // Sends one request and reads the result of its reply.
  uint32_t Call(Session& s, uint32_t id, const std::string& object, const std::string& op,
                const ArgWriter& args = {}) {
    // Reads the reply header and the first unsigned long of the body, and leaves s.body() just
    // behind it. Callers take the rest of the reply, such as a record or a job id, from there. It
    // suits operations whose reply begins with an unsigned long; boolean, reference and void
    // replies are read by hand in the tests.
    EXPECT_TRUE(s.send(id, object, op, args));
    giop::Header h;
    giop::ReplyHeader rh;
    EXPECT_TRUE(s.read_reply(h, rh));
    EXPECT_EQ(rh.request_id, id);
    EXPECT_EQ(rh.reply_status, giop::kNoException);
    uint32_t result = 0xFFFFFFFF;
    EXPECT_TRUE(s.body().get_ulong(result));
    return result;
  }

  // Starts with pages on the data channel and submits `ticket` as job 1.
  std::unique_ptr<Session> StartJob(Config c, const ScanSettings2& ticket);

  // Null until Start has run, so port() may not be called before it.
  std::unique_ptr<Scanner> scanner_;
};

TEST_F(Service, IsARoundTrip) {
  Start();
  const struct {
    const char* id;
    uint8_t answer;
  } rows[] = {{"IDL:Device:1.0", 1}, {"IDL:Scan2:1.0", 0}, {"IDL:Device:1.1", 0}};
  // The three requests share this connection, so it has to outlive each reply; the connection
  // count of 1 at the end relies on that.
  RawSocket s(port());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_TRUE(s.send(IsARequest(row.id)));
    EXPECT_EQ(s.read(25), IsAReply(row.answer));
  }
  // read(25) stops at the expected length and would not notice surplus octets, so they are looked
  // for here.
  EXPECT_TRUE(s.silent_for(100)) << "nothing after the last value";

  const std::vector<RecordedRequest> seen = scanner_->requests();
  ASSERT_EQ(seen.size(), 3u);
  const RecordedRequest& r = seen[0];
  EXPECT_EQ(r.connection, 1u);
  EXPECT_EQ(r.order, ByteOrder::kLittle);
  EXPECT_EQ(r.request_id, 5u);
  EXPECT_TRUE(r.response_expected);
  EXPECT_EQ(r.object_key, kDeviceKey);
  EXPECT_EQ(r.object, "Device");
  EXPECT_EQ(r.operation, "_is_a");
  EXPECT_EQ(r.message, IsARequest("IDL:Device:1.0"));
  // The arguments start right after the request header: the string count 14, then its 14
  // characters without a NUL.
  EXPECT_EQ(r.arguments(), Concat({Le32(14), Octets("IDL:Device:1.0")}));
  EXPECT_EQ(scanner_->service_connections(), 1u);
}

TEST_F(Service, ReadsRequestsInPiecesAndBackToBack) {
  Start();
  RawSocket s(port());
  // Sends the 94 octets one at a time, so the service has to keep a partial request across
  // receives, including cuts inside a count or a padding.
  for (uint8_t octet : IsARequest("IDL:Device:1.0")) {
    ASSERT_TRUE(s.send({octet}));
  }
  EXPECT_EQ(s.read(25), IsAReply(1));
  ASSERT_TRUE(s.send(Concat({IsARequest("IDL:Scan:1.0"), IsARequest("IDL:Device:1.0")})));
  // Two replies of 25 octets, in the order of the requests: Scan is not the Device's interface,
  // Device is.
  EXPECT_EQ(s.read(50), Concat({IsAReply(0), IsAReply(1)}));
  // A value longer than one receive, with the next request right behind it.
  ASSERT_TRUE(s.send(Concat({IsARequest(std::string(100000, 'x')), IsARequest("IDL:Device:1.0")})));
  EXPECT_EQ(s.read(50), Concat({IsAReply(0), IsAReply(1)}));
  // Index 0 is the request sent octet by octet, 1 and 2 are the pair, so 3 is the one with the
  // 100000-character id.
  EXPECT_EQ(scanner_->requests().at(3).operation, "_is_a");
  // A request of stated size in pieces, with octets past its last value and
  // the next request right behind it: its body is taken (and recorded)
  // whole, and nothing of the next one with it.
  Bytes sized = Concat({IsARequest("IDL:Device:1.0"), {0xEE, 0xEE, 0xEE}});
  // The GIOP size counts what follows the 12-octet header: 94 + 3 surplus octets - 12 = 85. It is
  // written little-endian, as the flag octet of the request announces, over the unknown size at
  // offset 8.
  const Bytes size = Le32(static_cast<uint32_t>(sized.size() - giop::kHeaderSize));
  std::copy(size.begin(), size.end(), sized.begin() + 8);
  const Bytes both = Concat({sized, IsARequest("IDL:Scan:1.0")});
  // The steps of 7 do not line up with the message boundary. The first request is 97 octets long,
  // so the fourteenth piece, octets 91 to 97, holds its last six octets and the first one of the
  // next request.
  for (size_t at = 0; at < both.size(); at += 7) {
    ASSERT_TRUE(s.send(Bytes(both.begin() + static_cast<std::ptrdiff_t>(at),
                             both.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, both.size())))));
  }
  EXPECT_EQ(s.read(50), Concat({IsAReply(1), IsAReply(0)}));
  // Requests 3 and 4 were the long one and its follower, so 5 is the sized one. Its recorded
  // message includes the three 0xEE octets, though they belong to no argument.
  EXPECT_EQ(scanner_->requests().at(5).message, sized);
}

TEST_F(Service, AnswersABigEndianRequest) {
  Start();
  Session s(port());
  // The last two arguments ask for a reply and for big-endian encoding, which the service has to
  // recognise from the message itself. The reply is a boolean and is read as one octet, so Call
  // does not fit.
  ASSERT_TRUE(s.send(8, kDeviceObject, "_is_a", [](CdrWriter& w) { w.put_string("IDL:Device:1.0"); },
                     true, ByteOrder::kBig));
  giop::Header h;
  giop::ReplyHeader rh;
  ASSERT_TRUE(s.read_reply(h, rh));
  EXPECT_EQ(rh.request_id, 8u);
  uint8_t answer = 0;
  ASSERT_TRUE(s.body().get_octet(answer));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(scanner_->requests().at(0).order, ByteOrder::kBig);
}

TEST_F(Service, QueryInterfaceByOfferedInterfaces) {
  const struct {
    const char* name;
    Interfaces interfaces;
    const char* asked;
    const char* answered;  // type id of the reference; "" for nil
  } rows[] = {
      {"Scan2 offered", {}, "IDL:Scan2:1.0", "IDL:Scan2:1.0"},
      {"Scan2Ex offered", {}, "IDL:Scan2Ex:1.0", "IDL:Scan2Ex:1.0"},
      {"Scan also offered", {}, "IDL:Scan:1.0", "IDL:Scan:1.0"},
      {"Scan-only: no Scan2", ScanOnly(), "IDL:Scan2:1.0", ""},
      {"Scan-only: no Scan2Ex", ScanOnly(), "IDL:Scan2Ex:1.0", ""},
      {"Scan-only: Scan", ScanOnly(), "IDL:Scan:1.0", "IDL:Scan:1.0"},
      {"never the Device", {}, "IDL:Device:1.0", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Config c;
    c.interfaces = row.interfaces;
    // Each row gets a scanner of its own. The session is local to the loop body, so it is closed
    // before the next Start replaces the scanner it talks to.
    Start(c);
    Session s(port());
    ASSERT_TRUE(s.send(1, kDeviceObject, "QueryInterface",
                       [&](CdrWriter& w) { w.put_string(row.asked); }));
    giop::Header h;
    giop::ReplyHeader rh;
    ASSERT_TRUE(s.read_reply(h, rh));
    Ior ior;
    // The reference is the first value of the body, with no result code before it. A refusal is a
    // normal reply that holds a nil reference, not an exception.
    ASSERT_TRUE(GetIor(s.body(), ior));
    EXPECT_EQ(ior.type_id, row.answered);
    EXPECT_EQ(ior.nil(), std::string(row.answered).empty());
    if (!ior.nil()) {
      IiopProfile p;
      ASSERT_TRUE(DecodeIiopProfile(ior.profiles.at(0).body, p));
      EXPECT_EQ(p.host, "127.0.0.1");
      // The reference points back at the port the request came in on, so a client can reach the
      // scan object where it found the Device.
      EXPECT_EQ(p.port, port());
    }
  }
}

TEST_F(Service, RefusesWhatItDoesNotServe) {
  Start(Config{.interfaces = ScanOnly()});
  const auto id = [](giop::SystemException k) { return std::string(giop::RepositoryId(k)); };
  const std::string bad_operation = id(giop::SystemException::kBadOperation);
  const std::string no_object = id(giop::SystemException::kNonexistentObject);
  // The first two rows name an existing object with an operation it lacks. The third names an
  // object that the Scan-only configuration leaves out. The fourth names an offered object, but
  // its key A is "other" where this scanner uses "scansim", and that too counts as no such object.
  const struct {
    const char* name;
    Bytes request;
    std::string exception;
  } rows[] = {
      {"unknown operation", RequestBytes(1, kDeviceObject, "Scan"), bad_operation},
      {"operation of another interface", RequestBytes(2, kDeviceObject, "GetStatus"),
       bad_operation},
      {"object not offered", RequestBytes(3, kScan2Object, "GetStatus"), no_object},
      {"another scanner's key",
       RequestBytes(4, kScanObject, "GetStatus", {}, true, ByteOrder::kLittle, "other"), no_object},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new session for each row, because the service closes the connection after the exception.
    Session s(port());
    ASSERT_TRUE(s.socket().send(row.request));
    giop::Header h;
    giop::ReplyHeader rh;
    ASSERT_TRUE(s.read_reply(h, rh));
    EXPECT_EQ(rh.reply_status, giop::kSystemException);
    std::string got;
    // Both start at 9, which is neither expected value, so the checks below cannot pass on
    // untouched variables.
    uint32_t minor = 9, completed = 9;
    ASSERT_TRUE(s.body().get_string(got) && s.body().get_ulong(minor) &&
                s.body().get_ulong(completed));
    EXPECT_EQ(got, row.exception);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(completed, giop::kCompletedNo);
    // The exception reply states its real size, while the normal _is_a replies carry 0xFFFFFFFF.
    // The comparison works only after the three values above have been read, since it counts the
    // octets received so far.
    EXPECT_EQ(h.size, s.octets_so_far().size() - giop::kHeaderSize) << "exact size";
    // Its arguments unknown, a request of unknown size has no known end.
    EXPECT_TRUE(s.socket().closed_by_peer());
  }
}

TEST_F(Service, UnreadableArgumentsOfAKnownSize) {
  Start();
  // A Request of stated size whose string argument claims more than is there.
  giop::RequestHeader rh;
  rh.request_id = 6;
  rh.object_key = KeysObjectKey("scansim", kDeviceObject);
  rh.operation = "_is_a";
  CdrWriter w = giop::BeginRequest(ByteOrder::kLittle, rh);
  // A string count of 100 with no characters after it; the exact size in the header still tells
  // the service where the message ends.
  w.put_ulong(100);
  Session s(port());
  ASSERT_TRUE(s.socket().send(giop::FinishMessage(std::move(w), giop::SizeField::kExact)));
  giop::Header h;
  giop::ReplyHeader reply;
  ASSERT_TRUE(s.read_reply(h, reply));
  std::string id;
  uint32_t minor = 9, completed = 9;
  ASSERT_TRUE(s.body().get_string(id) && s.body().get_ulong(minor) &&
              s.body().get_ulong(completed));
  EXPECT_EQ(id, "IDL:CORBA/Marshaling:1.0");
  // The message's end was known, so the connection goes on.
  ASSERT_TRUE(s.socket().send(IsARequest("IDL:Device:1.0")));
  // Answered on the same connection, which shows that the service resumed at the right octet after
  // the exception.
  EXPECT_EQ(s.socket().read(25), IsAReply(1));
}

// A ticket the default device accepts; the tests change single fields of it to provoke other
// results. The extents are in 300ths of an inch, so 2550 by 3300 is 8.5 by 11 inches. The basics
// are filled by position, so the values must follow the order of the record's members.
ScanSettings2 PlatenTicket() {
  ScanSettings2 t;
  t.basics = {300, 300, 0, 2550, 0, 3300, kCompressionNone, 0, kColorSrgb, kSourcePlaten,
              kGreyNtsc, 24, 0, 0, kCoords300};
  t.transportType = kTransportIp;
  t.port = 50000;
  t.hostName = "127.0.0.1";
  return t;
}

TEST_F(Service, CapabilitiesInBothGenerations) {
  Start();
  Session s(port());
  const DeviceProfile d = DefaultDevice();
  // Three objects describe the same device in three record layouts. The type handed to GetRecord
  // selects the layout, so it has to match the object and operation asked, or the values after the
  // first difference would be read from the wrong offsets.
  ASSERT_EQ(Call(s, 1, kScan2Object, "GetCapabilities"), kScanSuccess);
  ScanCapabilities2 caps2;
  ASSERT_TRUE(GetRecord(s.body(), caps2));
  EXPECT_EQ(caps2.modelId, d.capabilities.modelId);
  ASSERT_EQ(caps2.inputSources.size(), 3u);
  EXPECT_EQ(caps2.inputSources[0].inputSourceType, kSourcePlaten);
  EXPECT_EQ(caps2.inputSources[1].inputSourceType, kSourceAdfSimplex);

  ASSERT_EQ(Call(s, 2, kScanObject, "GetCapabilities"), kScanSuccess);
  ScanCapabilities caps;
  ASSERT_TRUE(GetRecord(s.body(), caps));
  ASSERT_EQ(caps.inputSources.size(), 3u);
  EXPECT_EQ(caps.inputSources[0].cleanWindow.xExtent, 2549);
  // The limit behind the 2400 dpi refusal in the buffer test.
  EXPECT_EQ(caps.inputSources[0].colorModes[0].xResolution.maximum, 1200);
  EXPECT_EQ(caps.inputSources[2].adfProperties.duplexOutputOrientations.size(), 2u);

  ASSERT_EQ(Call(s, 3, kScan2ExObject, "GetCapabilitiesEx"), kScanSuccess);
  ScanCapabilities2x ex;
  ASSERT_TRUE(GetRecord(s.body(), ex));
  EXPECT_EQ(ex.mayNeedRealignment, 0u);
  EXPECT_EQ(ex.inputSources.size(), 3u);
}

TEST_F(Service, BufferInfoChecksTheTicket) {
  Start();
  Session s(port());
  const struct {
    const char* name;
    // Applied to a fresh PlatenTicket for each row, so changes do not pile up.
    std::function<void(ScanSettings2&)> change;
    uint32_t result;
    // Pixels are extent * resolution / 300, so at 150 dpi 2550 becomes 1275. A line is width *
    // bits per pixel / 8, rounded up to whole octets: 2550 * 24 / 8 = 7650, and 10 pixels of one
    // bit take 2. A refused ticket gives three zeros.
    uint32_t width, height, bytes_per_line;
  } rows[] = {
      {"letter at 300 dpi colour", [](ScanSettings2&) {}, kScanSuccess, 2550, 3300, 7650},
      {"grey at 150 dpi", [](ScanSettings2& t) {
         t.basics.colorMode = kColorGrey;
         t.basics.bitDepth = 8;
         t.basics.xResolution = t.basics.yResolution = 150;
       }, kScanSuccess, 1275, 1650, 1275},
      {"black and white", [](ScanSettings2& t) {
         t.basics.colorMode = kColorGrey;
         t.basics.bitDepth = 1;
         t.basics.xExtent = 10;
       }, kScanSuccess, 10, 3300, 2},
      {"resolution above the maximum", [](ScanSettings2& t) { t.basics.xResolution = 2400; },
       kScanInvalidParameter, 0, 0, 0},
      {"wider than the platen", [](ScanSettings2& t) { t.basics.xExtent = 2551; },
       kScanInvalidParameter, 0, 0, 0},
      {"feeder at 1200 dpi", [](ScanSettings2& t) {
         t.basics.inputSource = kSourceAdfSimplex;
         // The platen takes 1200 dpi, so this row shows that limits are looked up per input
         // source.
         t.basics.xResolution = t.basics.yResolution = 1200;
       }, kScanInvalidParameter, 0, 0, 0},
      {"JPEG for 48-bit colour", [](ScanSettings2& t) {
         t.basics.bitDepth = 48;
         t.basics.compression = kCompressionJpeg;
       }, kScanInvalidParameter, 0, 0, 0},
      {"no transparency adapter", [](ScanSettings2& t) { t.basics.inputSource = kSourceTmaFilm; },
       kScanInvalidParameter, 0, 0, 0},
  };
  uint32_t id = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScanSettings2 t = PlatenTicket();
    row.change(t);
    EXPECT_EQ(Call(s, ++id, kScan2Object, "GetBufferInfo", [&](CdrWriter& w) { PutRecord(w, t); }),
              row.result);
    ScanSettings2 back;
    uint32_t width = 0, height = 0, bpl = 0;
    // The ticket comes back ahead of the three numbers even when it is refused, so it has to be
    // read to reach them. The && keeps the reads in wire order.
    ASSERT_TRUE(GetRecord(s.body(), back) && s.body().get_ulong(width) &&
                s.body().get_ulong(height) && s.body().get_ulong(bpl));
    EXPECT_EQ(back.basics.xExtent, t.basics.xExtent);
    EXPECT_EQ(back.hostName, t.hostName);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
    EXPECT_EQ(bpl, row.bytes_per_line);
  }
}

TEST_F(Service, JobPagesAndTheDataChannelSeam) {
  Config c;
  // Stands in for the page generator: one packet whose single image octet is the page number, so
  // the test can tell which page was pushed. It leaves endOfJob unset, so the packet does not
  // announce the end of the job.
  c.page_data = [](const StartedPage& page) {
    ScanPacket p;
    p.buffer = {static_cast<uint8_t>(page.page)};
    p.endOfPage = 1;
    p.totalLines = static_cast<uint32_t>(page.ticket.yExtent);
    return EncodePage({p});
  };
  Start(c);
  Session s(port());
  const ScanSettings2 ticket = PlatenTicket();
  // Returns the result code and the job id. The id follows the echoed ticket, so that record must
  // be read first.
  const auto submit = [&](uint32_t id) {
    const uint32_t result =
        Call(s, id, kScan2Object, "SubmitJob", [&](CdrWriter& w) { PutRecord(w, ticket); });
    ScanSettings2 back;
    uint32_t job = 0;
    EXPECT_TRUE(GetRecord(s.body(), back) && s.body().get_ulong(job));
    return std::pair(result, job);
  };
  EXPECT_EQ(submit(1), std::pair(uint32_t{kScanSuccess}, uint32_t{1}));
  // One job at a time: while job 1 is open a second submit is refused, with 0 as its job id.
  EXPECT_EQ(submit(2), std::pair(uint32_t{kScanInvalidState}, uint32_t{0}));

  EXPECT_EQ(Call(s, 3, kScan2Object, "GetStatus"), kScanSuccess);
  ScanStatus status;
  ASSERT_TRUE(GetRecord(s.body(), status));
  EXPECT_EQ(status.adfState, kAdfLoaded);
  EXPECT_EQ(status.currentJobId, 1u);

  // One-way: no reply, then the page's packet on the same connection.
  ASSERT_TRUE(s.send(4, kScan2Object, "StartPage", [](CdrWriter& w) { w.put_ulong(1); }, false));
  Bytes taken;
  // The page arrives on the connection that carries the replies, so it is read straight from the
  // session's socket and not through s.body().
  ExactSource exact{s.socket(), taken};
  CdrReader page(exact, 4096, ByteOrder::kLittle, 0);
  ScanPacket packet;
  ASSERT_TRUE(GetScanPacket(page, packet));
  EXPECT_EQ(packet.buffer, (Bytes{1}));
  EXPECT_EQ(packet.totalLines, 3300u);
  // A one-way request has no reply to wait for, so the recording itself is awaited before index 3
  // is used. The two submits and the status are 0 to 2.
  ASSERT_TRUE(scanner_->wait_for_requests(4, test_support::kEventBoundMs));
  EXPECT_FALSE(scanner_->requests()[3].response_expected);

  // A page of another job pushes nothing; cancelling frees the scanner.
  ASSERT_TRUE(s.send(5, kScan2Object, "StartPage", [](CdrWriter& w) { w.put_ulong(9); }, false));
  ASSERT_TRUE(s.send(6, kScan2Object, "CancelJob", [](CdrWriter& w) { w.put_ulong(1); }, false));
  // Expects no jobCancelled packet either, unlike the feeder job cancelled further down.
  EXPECT_TRUE(s.socket().silent_for(100));
  // The new job is number 2: the refused submit used up no id.
  EXPECT_EQ(submit(7), std::pair(uint32_t{kScanSuccess}, uint32_t{2}));
}

TEST_F(Service, SmallOperations) {
  Config c;
  c.device.spf_result = kScanSuccess;
  c.device.spf_file = "spf";
  Start(c);
  Session s(port());
  // The inner lambda copies v because it runs inside Call or send, after ulong_arg has returned.
  const auto ulong_arg = [](uint32_t v) { return [v](CdrWriter& w) { w.put_ulong(v); }; };
  uint32_t v = 0;

  ASSERT_EQ(Call(s, 1, kScan2Object, "Reserve", ulong_arg(30)), kScanSuccess);
  ASSERT_TRUE(s.body().get_ulong(v));
  EXPECT_EQ(v, 1u);
  // The reservation handed out was 1. Releasing 2 is refused and leaves 1 in place for the next
  // line to release.
  EXPECT_EQ(Call(s, 2, kScan2Object, "Unreserve", ulong_arg(2)), kScanInvalidParameter);
  EXPECT_EQ(Call(s, 3, kScan2Object, "Unreserve", ulong_arg(1)), kScanSuccess);

  // An attribute read has no result code; the value Call returns is the attribute itself.
  EXPECT_EQ(Call(s, 4, kScan2Object, "_get_userReadyToScan"), kUserIdle);
  // A void operation: an empty reply body.
  ASSERT_TRUE(s.send(5, kScan2Object, "_set_userReadyToScan", ulong_arg(kUserStart)));
  giop::Header h;
  giop::ReplyHeader rh;
  // There is no first value for Call to read here. The reply must still be taken off the
  // connection, or the next Call would meet it and fail on its request id.
  ASSERT_TRUE(s.read_reply(h, rh));
  EXPECT_EQ(rh.request_id, 5u);
  EXPECT_EQ(Call(s, 6, kScan2Object, "_get_userReadyToScan"), kUserStart);

  ASSERT_EQ(Call(s, 7, kScan2Object, "GetSpfFile"), kScanSuccess);
  std::string spf;
  ASSERT_TRUE(s.body().get_string(spf) && s.body().get_ulong(v));
  EXPECT_EQ(spf, "spf");
  EXPECT_EQ(v, kSpfNotEncrypted);

  // The query succeeds even without an adapter; its absence shows in the value that follows, read
  // as a signed long.
  ASSERT_EQ(Call(s, 8, kScan2Object, "QueryTMAOrientation", ulong_arg(0)), kScanSuccess);
  int32_t orientation = 0;
  ASSERT_TRUE(s.body().get_long(orientation));
  EXPECT_EQ(orientation, kTmaUnplugged);
}

TEST_F(Service, RealignmentOffsetsComeInPieces) {
  Config c;
  c.device.capabilities_ex.mayNeedRealignment = 1;
  // The third number is the column count, checked as lColumns below, and has to agree with the 250
  // offsets added next.
  c.device.realignment = {0, 1, 250, 6, 3};
  // The pattern repeats every 7 and pieces are 100 long, so a piece sent twice would show: the
  // second has to begin with 100 % 7 = 2, not 0.
  for (uint16_t i = 0; i < 250; ++i) c.device.column_offsets.push_back(i % 7);
  c.device.channel_offsets = {0, 2, 4};
  c.device.offsets_per_reply = 100;
  Start(c);
  Session s(port());
  ASSERT_EQ(Call(s, 1, kScan2ExObject, "GetRealignmentInfo"), kScanSuccess);
  RealignmentInfo info;
  ASSERT_TRUE(GetRecord(s.body(), info));
  EXPECT_EQ(info.lColumns, 250u);

  RealignmentData data;
  data.offsets_size = 250;
  std::vector<uint16_t> all;
  // Each request says how many offsets have been read, so the pieces start at 0, 100 and 200 and
  // bring 100, 100 and 50. The bound on id ends the loop should the service return nothing new.
  for (uint32_t id = 2; all.size() < 250 && id < 10; ++id) {
    data.offset_read = static_cast<uint32_t>(all.size());
    ASSERT_EQ(Call(s, id, kScan2ExObject, "GetRealignmentData",
                   [&](CdrWriter& w) { PutRecord(w, data); }),
              kScanSuccess);
    RealignmentData back;
    ASSERT_TRUE(GetRecord(s.body(), back));
    EXPECT_LE(back.offsets.size(), 100u);
    // The channel offsets come whole with each piece. Start took a copy of c, so c still holds the
    // expected values.
    EXPECT_EQ(back.channel_offsets, c.device.channel_offsets);
    all.insert(all.end(), back.offsets.begin(), back.offsets.end());
  }
  EXPECT_EQ(all, c.device.column_offsets);
  EXPECT_EQ(scanner_->requests().size(), 4u);  // the info and three pieces
}

TEST_F(Service, ConnectionsAreServedSideBySide) {
  Start();
  RawSocket first(port());
  RawSocket second(port());
  ASSERT_TRUE(second.send(IsARequest("IDL:Device:1.0")));
  // The first connection is open but has sent nothing. A service that finished one connection
  // before turning to the next would leave this read to time out.
  EXPECT_EQ(second.read(25), IsAReply(1));
  ASSERT_TRUE(first.send(IsARequest("IDL:Device:1.0")));
  EXPECT_EQ(first.read(25), IsAReply(1));
  EXPECT_EQ(scanner_->service_connections(), 2u);
}

}  // namespace

namespace {

// At 75 dpi the extents give 40 * 75 / 300 = 10 columns and 32 * 75 / 300 = 8 lines. In 24-bit
// colour that is 240 octets, a page small enough to compare whole.
ScanSettings2 SmallTicket(uint32_t source) {
  ScanSettings2 t = PlatenTicket();
  t.basics.xResolution = t.basics.yResolution = 75;
  t.basics.xExtent = 40;  // 10 x 8 pixels
  t.basics.yExtent = 32;
  t.basics.inputSource = source;
  return t;
}

// SubmitJob and the rest of its reply; the job id.
uint32_t Submit(Session& s, uint32_t id, const ScanSettings2& ticket, uint32_t* result) {
  EXPECT_TRUE(s.send(id, kScan2Object, "SubmitJob", [&](CdrWriter& w) { PutRecord(w, ticket); }));
  giop::Header h;
  giop::ReplyHeader rh;
  EXPECT_TRUE(s.read_reply(h, rh));
  ScanSettings2 back;
  uint32_t job = 0;
  // The wire order is result, echoed ticket, job id, and && evaluates in that order. result must
  // point to a variable, as it is written without a check.
  EXPECT_TRUE(s.body().get_ulong(*result) && GetRecord(s.body(), back) && s.body().get_ulong(job));
  return job;
}

// Replaces the caller's page_data with the one from MakePageData. Request id 1 is spent on the
// submit, so tests go on from 2. The caller has to keep the session alive, because the scanner
// gives up a job when its connection closes.
std::unique_ptr<Session> Service::StartJob(Config c, const ScanSettings2& ticket) {
  c.page_data = MakePageData({});
  Start(c);
  auto s = std::make_unique<Session>(port());
  uint32_t result = 0;
  EXPECT_EQ(Submit(*s, 1, ticket, &result), 1u);
  return s;
}

// Reads one packet of the data channel off the session's socket.
bool ReadPacket(Session& s, ScanPacket& packet) {
  // A new reader is built for each packet, which needs a source that takes nothing beyond the
  // packet's end. Restarting at offset 0 keeps the padding right, since a packet ends on an
  // aligned unsigned long and its length is a multiple of 4.
  Bytes taken;
  ExactSource exact{s.socket(), taken};
  CdrReader page(exact, 1 << 20, ByteOrder::kLittle, 0);
  return GetScanPacket(page, packet);
}

// Reads packets until one ends the page (or cancels); the last one.
ScanPacket ReadPage(Session& s, Bytes* data = nullptr) {
  ScanPacket p;
  // A page may span several packets, whose image data is joined in data when that is given. If a
  // read fails, the packet is returned as it stands, so the tests check its flags.
  while (ReadPacket(s, p)) {
    if (data) data->insert(data->end(), p.buffer.begin(), p.buffer.end());
    if (p.endOfPage || p.endOfJob || p.jobCancelled) break;
  }
  return p;
}

}  // namespace

TEST_F(Service, AFeederJobPushesOnePagePerSheetAndTheLastEndsTheJob) {
  Config c;
  // Three sheets scanned on both sides make the six pages of the loop. Only the sixth may carry
  // endOfJob, so the service has to know at that page that the feeder has run out.
  c.device.adf_sheets = 3;
  const ScanSettings2 ticket = SmallTicket(kSourceAdfDuplex);
  const std::unique_ptr<Session> session = StartJob(c, ticket);
  Session& s = *session;
  uint32_t result = 0;
  for (uint32_t page = 1; page <= 6; ++page) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(s.send(1 + page, kScan2Object, "StartPage", [](CdrWriter& w) { w.put_ulong(1); }, false));
    Bytes data;
    const ScanPacket last = ReadPage(s, &data);
    EXPECT_EQ(last.endOfPage, 1);
    EXPECT_EQ(last.endOfJob, page == 6 ? 1 : 0);
    EXPECT_EQ(last.totalLines, 8u);
    // The expected pixels are computed for this page number, so a page pushed twice or out of
    // order is caught wherever the pages differ.
    EXPECT_EQ(data, PagePixels(ticket.basics, page));
  }
  // The feeder is empty now; a new job loads it again.
  EXPECT_EQ(Call(s, 20, kScan2Object, "GetStatus"), kScanSuccess);
  ScanStatus status;
  ASSERT_TRUE(GetRecord(s.body(), status));
  EXPECT_EQ(status.adfState, kAdfNotLoaded);
  // Job id 0 means that no job is open: the last page ended job 1 without a CancelJob.
  EXPECT_EQ(status.currentJobId, 0u);
  Submit(s, 21, ticket, &result);
  EXPECT_EQ(result, kScanSuccess);
}

TEST_F(Service, ADeviceThatMayNeedRealignmentPushesThePageOnlyOnceItsDataIsFetched) {
  Config c;
  c.device.capabilities_ex.mayNeedRealignment = 1;
  c.device.realignment = {0, 1, 10, 2, 3};
  c.device.column_offsets.assign(10, 1);
  c.device.channel_offsets = {0, 1, 2};
  // Ten offsets at four per reply take three requests, starting at 0, 4 and 8.
  c.device.offsets_per_reply = 4;
  const std::unique_ptr<Session> session = StartJob(c, SmallTicket(kSourcePlaten));
  Session& s = *session;
  ASSERT_TRUE(s.send(2, kScan2Object, "StartPage", [](CdrWriter& w) { w.put_ulong(1); }, false));
  // The page is held back here. If it were pushed now, its octets would stand where the next Call
  // expects a reply header.
  EXPECT_TRUE(s.socket().silent_for(100));
  ASSERT_EQ(Call(s, 3, kScan2ExObject, "GetRealignmentInfo"), kScanSuccess);
  RealignmentInfo info;
  ASSERT_TRUE(GetRecord(s.body(), info));
  EXPECT_TRUE(s.socket().silent_for(100));  // offsets still to fetch
  RealignmentData request;
  request.offsets_size = 10;
  for (uint32_t id = 4; request.offset_read < 10; ++id) {
    ASSERT_EQ(Call(s, id, kScan2ExObject, "GetRealignmentData", [&](CdrWriter& w) { PutRecord(w, request); }),
              kScanSuccess);
    RealignmentData reply;
    ASSERT_TRUE(GetRecord(s.body(), reply));
    // Advances by what actually arrived, 4, 4 and then 2, and so reaches 10 after the third reply.
    request.offset_read += static_cast<uint32_t>(reply.offsets.size());
  }
  // The last piece releases the page, which follows that reply on the same connection without
  // another StartPage.
  EXPECT_EQ(ReadPage(s).endOfPage, 1);
}

TEST_F(Service, CancellingAJobWithAPageUnderWayIsAnsweredOnTheDataChannel) {
  const ScanSettings2 ticket = SmallTicket(kSourceAdfSimplex);
  const std::unique_ptr<Session> session = StartJob({}, ticket);
  Session& s = *session;
  uint32_t result = 0;
  ASSERT_TRUE(s.send(2, kScan2Object, "StartPage", [](CdrWriter& w) { w.put_ulong(1); }, false));
  // The first sheet does not end the job, so there is still an open job for CancelJob to act on.
  EXPECT_EQ(ReadPage(s).endOfJob, 0);
  ASSERT_TRUE(s.send(3, kScan2Object, "CancelJob", [](CdrWriter& w) { w.put_ulong(1); }, false));
  // CancelJob is sent one-way, so this packet is its only answer. ReadPage stops at jobCancelled,
  // which lets it return without waiting for an end of page.
  const ScanPacket cancel = ReadPage(s);
  EXPECT_EQ(cancel.jobCancelled, 1);
  EXPECT_TRUE(cancel.buffer.empty());
  Submit(s, 4, ticket, &result);
  EXPECT_EQ(result, kScanSuccess);
}

TEST_F(Service, AJobIsGivenUpWhenItsConnectionCloses) {
  Start();
  const ScanSettings2 ticket = SmallTicket(kSourceAdfSimplex);
  {
    // The inner block closes this session, and with it the connection, while job 1 is still open.
    // StartJob is not used because it would hand the session out.
    Session s(port());
    uint32_t result = 0;
  ASSERT_EQ(Submit(s, 1, ticket, &result), 1u);
  }
  ASSERT_TRUE(scanner_->wait_for_requests(1, test_support::kEventBoundMs));
  Session s(port());
  // The first connection's end is seen soon after it closes (on a loaded
  // machine, later than a fixed number of tries would allow).
  uint32_t result = kScanInvalidState;
  uint32_t id = 2;
  // Until the old job is dropped, each submit is refused and tried again under a new request id.
  // The loop must stop at the first success, since the job just opened would make another submit
  // fail.
  EXPECT_TRUE(test_support::WaitUntil([&] {
    Submit(s, id++, ticket, &result);
    return result == kScanSuccess;
  }));
}
