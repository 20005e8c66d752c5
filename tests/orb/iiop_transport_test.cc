// The TCP transport against the simulated scanner: the bootstrap as the
// device client calls it, connections shared by references to one device,
// references to hosts no bootstrap asked, and the two TCP profile bodies.
#include "scanner_peer.h"

#include "failing_allocation.h"
#include "loopback_port.h"
#include "open_descriptors.h"

#include "cindral/call_info.h"
#include "cindral/object_record.h"
#include "iiop/connection.h"
#include "iiop/profile.h"
#include "iiop/transport.h"
#include "iop/profile.h"
#include "platform/debug_output.h"
#include "sim/ior.h"

#include <algorithm>
#include <dirent.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = _Cindral_SystemException::Kind;

// The environment is local, so an exception from parsing is lost on return and a caller has only
// the returned reference to go by.
_VEK_Object FromText(const std::string& text) {
  _VEK_Environment env;
  return _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
}

// Reaches past the public reference into its object record and casts the first profile there by
// class id. It answers null for a reference with no record or no profile. The handle first is
// dropped on return, so the raw pointer is good only while the object passed in lives; the tests
// keep that object in a local variable.
_IIOP_Profile* FirstIiop(const _VEK_Object& object) {
  _IOP_Profile first;
  if (object.record() == nullptr || !object.record()->profiles().first(&first)) return nullptr;
  return static_cast<_IIOP_Profile*>(first->cast(_IIOP_Profile::class_id()));
}

using IiopTransport = ScannerPeer;

// Each row breaks the bootstrap at a later stage and expects the kind that belongs to that stage:
// a missing or empty host, a refused connection, an answer broken in transit, and last an answer
// that arrives whole but yields no reference.
TEST_F(IiopTransport, GetObjectReferenceFailures) {
  struct Row {
    const char* name;
    const char* host;
    sim::BootstrapScript script;
    bool nothing_listening;
    int32_t kind;
  };
  // The script's members in order are the text to answer with, a size, a count of octets and a
  // flag; nullopt leaves one unset. The oversized row gives 0x00100000, or 1,048,576, as the size,
  // and the short row gives 3 as the count of octets.
  const Row rows[] = {
      {"no host", nullptr, {}, false, Kind::kBadParameter},
      {"an empty host", "", {}, false, Kind::kBadParameter},
      {"nothing listening", "127.0.0.1", {}, true, Kind::kNoPermission},
      {"a short answer", "127.0.0.1", {std::nullopt, std::nullopt, size_t{3}, false}, false,
       Kind::kCommunicationFailure},
      {"an oversized answer", "127.0.0.1", {std::nullopt, 0x00100000u, std::nullopt, false}, false,
       Kind::kCommunicationFailure},
      {"text that is not IOR text", "127.0.0.1", {std::string("HELLO"), std::nullopt, std::nullopt, false}, false,
       Kind::kInvalidObjRef},
      {"IOR text that holds no IOR", "127.0.0.1", {std::string("IOR:00FF"), std::nullopt, std::nullopt, false},
       false, Kind::kInvalidObjRef},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set on every pass, since the scanner is shared by all rows and would otherwise still follow
    // the script of the row before.
    scanner_->set_bootstrap_script(row.script);
    // The final 1 lets setenv replace a value that is already there. Without it the first port set
    // would stay for every row, and the row with nothing listening could reach the live scanner.
    setenv("SCANLINK_BOOTSTRAP_PORT",
           std::to_string(row.nothing_listening ? ClosedLoopbackPort() : scanner_->bootstrap_port()).c_str(), 1);
    // Keeps what the bootstrap prints out of the test log; the captured text is thrown away. The
    // capture has to end within the same pass, because GoogleTest allows only one capture of
    // stdout at a time.
    testing::internal::CaptureStdout();
    _VEK_Environment env;
    _VEK_Object out = Object("Device");  // a reference that the failure replaces
    IIOP::GetObjectReference(row.host, out, &env);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(PendingKind(env), row.kind);
    // Only these rows say what becomes of the reference passed in: it is null afterwards, no
    // longer the one to Device. For the other kinds the test leaves its state open.
    if (row.kind == Kind::kInvalidObjRef) {
      EXPECT_TRUE(out.is_null());
    }
  }
}

TEST_F(IiopTransport, ReferencesToOneDeviceShareOneConnectionUntilItIsClosed) {
  const _VEK_Object device = Bootstrap();
  const _VEK_Object scan = Object("Scan2");
  ASSERT_NE(FirstIiop(device), nullptr);
  ASSERT_NE(FirstIiop(scan), nullptr);
  // Two IORs, one host text and port: one entry of the connection table.
  EXPECT_EQ(&FirstIiop(device)->entry(), &FirstIiop(scan)->entry());
  _VEK_Environment env;
  // The first call goes through device and the next through scan, so a single service connection
  // shows that the second reference took over the one the first had opened.
  EXPECT_EQ(IsA(device, "IDL:Device:1.0", env), 1);
  EXPECT_TRUE(Reserve(scan, env).invoked);
  EXPECT_EQ(scanner_->service_connections(), 1u);
  // Checked before the comparison below, since two references that were both unbound would compare
  // equal as null pointers.
  ASSERT_NE(device.bound_listen_point().get(), nullptr);
  EXPECT_EQ(device.bound_listen_point().get(), scan.bound_listen_point().get());

  // The connection names this side's own address and port.
  IIOP_Transport::ListeningPoint* tcp = IIOP_Transport::as_tcp(scan.bound_listen_point().get());
  ASSERT_NE(tcp, nullptr);
  // Held by value because host and port are needed again after the close, as the key for
  // remove_listening_point.
  const IIOP::ListenPoint own = tcp->listen_point();
  EXPECT_STREQ(own.host.c_str(), "127.0.0.1");
  EXPECT_NE(own.port, scanner_->service_port());

  // Closed through the connection: every later call through either
  // reference fails at once, and nothing connects anew behind them.
  tcp->close();
  EXPECT_TRUE(tcp->closed());
  EXPECT_FALSE(IIOP::remove_listening_point(own.host, own.port)) << "a closed connection leaves the list at once";
  EXPECT_FALSE(Reserve(scan, env).invoked);
  EXPECT_EQ(PendingKind(env), Kind::kCommunicationFailure);
  // An answer of 0 could also mean that the object is of another type; the pending exception
  // checked next is what tells a failed call from a plain no.
  EXPECT_EQ(IsA(device, "IDL:Device:1.0", env), 0);
  EXPECT_EQ(PendingKind(env), Kind::kCommunicationFailure);
  EXPECT_EQ(scanner_->service_connections(), 1u);
}

// The way back after a close: a reference that saw its connection closed keeps failing, while one
// from a new bootstrap gets a new connection.
TEST_F(IiopTransport, AReferenceFromALaterBootstrapConnectsAfresh) {
  {
    // The inner scope ends the old reference before the second bootstrap, so the later call cannot
    // succeed through it.
    const _VEK_Object device = Bootstrap();
    _VEK_Environment env;
    EXPECT_EQ(IsA(device, "IDL:Device:1.0", env), 1);
    IIOP_Transport::as_tcp(device.bound_listen_point().get())->close();
    EXPECT_EQ(IsA(device, "IDL:Device:1.0", env), 0);
  }
  const _VEK_Object device = Bootstrap();
  _VEK_Environment env;
  EXPECT_EQ(IsA(device, "IDL:Device:1.0", env), 1);
  EXPECT_FALSE(env.has_exception());
  // The scanner counts connections over its whole life: the closed one and the new one make 2.
  EXPECT_EQ(scanner_->service_connections(), 2u);
}

TEST_F(IiopTransport, HostsNoBootstrapReachedAreRefused) {
  std::vector<std::string> lines;
  // The hook writes into the local vector through a reference, so it must be taken out again
  // before lines goes out of scope. The checks in between are EXPECTs, which do not leave the test
  // early.
  platform::SetDebugOutputHook([&](std::string_view text) { lines.emplace_back(text); });
  // The scanner's own object under another host text: nothing asked it.
  const _VEK_Object elsewhere =
      FromText(sim::IorToText(sim::MakeIor("IDL:Scan2:1.0", "127.0.0.2", scanner_->service_port(), "scansim", "Scan2")));
  _VEK_Environment env;
  // With rebinding allowed, the refused request goes through binding a second time. That is what
  // gives the count at the end its meaning: two refusals, but one line that names the host.
  _Cindral_BindingPolicy::find_or_create(env.call_info())->rebind = 1;  // bound twice, told once
  EXPECT_FALSE(Reserve(elsewhere, env).invoked);
  platform::SetDebugOutputHook({});
  EXPECT_EQ(PendingKind(env), Kind::kInvalidObjRef);
  // The refusal comes before any connection to the service port is made.
  EXPECT_EQ(scanner_->service_connections(), 0u);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("127.0.0.2") != std::string::npos; }),
            1);
}

// The host is one the bootstrap reached, so the connect really is tried and fails as Transient,
// unlike the InvalidObjRef of a host that is refused beforehand.
TEST_F(IiopTransport, AFailedConnectLeavesNoSocket) {
  Bootstrap();  // 127.0.0.1 is a host we asked
  const _VEK_Object nowhere =
      FromText(sim::IorToText(sim::MakeIor("IDL:Scan2:1.0", "127.0.0.1", ClosedLoopbackPort(), "scansim", "Scan2")));
  auto attempt = [&] {
    _VEK_Environment env;
    EXPECT_FALSE(Reserve(nowhere, env).invoked);
    EXPECT_EQ(PendingKind(env), Kind::kTransient);
  };
  attempt();  // whatever the first attempt settles, the later ones keep
  // Counted after one failed attempt, so descriptors opened once and kept do not look like a leak.
  // A socket left behind by each of the five further attempts would raise the count by 5.
  const int before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) attempt();
  EXPECT_TRUE(DescriptorsSettleAtMost(before));
}

TEST_F(IiopTransport, ConnectFromHostAndPortText) {
  IIOP_Transport::Info* transport = IIOP_Transport::transport();
  ASSERT_NE(transport, nullptr);
  EXPECT_STREQ(transport->name().c_str(), "IIOP1.0");
  // The text form is host, semicolon, decimal port.
  const std::string text = "127.0.0.1;" + std::to_string(scanner_->service_port());
  GIOP_Transport::Client* client = transport->connect_text(text.c_str());
  ASSERT_NE(client, nullptr);
  EXPECT_TRUE(client->is_open());
  // connect_text hands its caller a reference to the client, which has to be given back.
  client->release();
  // Text without a port gives no client, and neither does a port above 65535. Cut down to 16 bits,
  // 99999 would become 34463, a valid but different port.
  EXPECT_EQ(transport->connect_text("127.0.0.1"), nullptr);
  EXPECT_EQ(transport->connect_text("127.0.0.1;99999"), nullptr);
}

// Out of memory anywhere in a connect: no client, and no connection left
// listed or open behind it. Each attempt has a transport of its own, whose
// list starts empty.
TEST_F(IiopTransport, ConnectingWithoutMemory) {
  // Built before the failing allocations begin, so that the attempts exercise the connect and not
  // the making of its text.
  const std::string text = "127.0.0.1;" + std::to_string(scanner_->service_port());
  const int before = OpenDescriptors();
  test_support::FailEachAllocation("connecting", [&] {
    IIOP_Transport::Info transport;
    GIOP_Transport::Client* client = transport.connect_text(text.c_str());
    // The list has to agree with the result: one connection when a client came back, none when it
    // did not. It is read before the release, while the client still holds its connection.
    EXPECT_EQ(transport.connection_count(), client != nullptr ? 1u : 0u);
    if (client != nullptr) client->release();
  });
  EXPECT_TRUE(DescriptorsSettleAtMost(before));
}

// Reads each encoded body into a profile, checks the parts, then writes key and body out again and
// has the simulator's own decoder read the result.
TEST_F(IiopTransport, ProfileBodies) {
  const Bytes keys = sim::KeysObjectKey("scansim", "Device");
  const Bytes big_keys = sim::KeysObjectKey("scansim", "Device", sim::ByteOrder::kBig);
  // Two octets beyond the end of the keys. They do not stop the key from being read in the keys
  // form, and they are gone when it is written again.
  Bytes trailing = keys;
  trailing.insert(trailing.end(), {9, 9});
  struct Row {
    const char* name;
    sim::IiopProfile profile;
    sim::ByteOrder order;
    bool read;
    bool keys_form;
  };
  // The order column is that of the profile body alone; the third row puts a big-endian key inside
  // a little-endian body. The row with only the first 12 octets of a key must fall back to a raw
  // key, kept octet for octet, and not be refused.
  const Row rows[] = {
      {"keys form", {1, 0, "127.0.0.1", 9000, keys}, sim::ByteOrder::kLittle, true, true},
      {"keys form, big-endian", {1, 0, "127.0.0.1", 9000, keys}, sim::ByteOrder::kBig, true, true},
      {"keys form in a big-endian key", {1, 0, "127.0.0.1", 9000, big_keys}, sim::ByteOrder::kLittle, true,
       true},
      {"keys form with octets after the keys", {1, 0, "127.0.0.1", 9000, trailing}, sim::ByteOrder::kLittle,
       true, true},
      {"a raw key", {1, 0, "10.1.2.3", 80, {7, 7, 7}}, sim::ByteOrder::kLittle, true, false},
      {"a key that starts like the keys form",
       {1, 0, "10.1.2.3", 80, Bytes(keys.begin(), keys.begin() + 12)}, sim::ByteOrder::kLittle, true, false},
      {"version 1.1", {1, 1, "127.0.0.1", 9000, keys}, sim::ByteOrder::kLittle, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes body = sim::EncodeIiopProfile(row.profile, row.order);
    const _IOP_Profile made = make_profile(_IIOP_Profile::kTag, _IOP_OctetSeq(uint32_t(body.size()), body.data()));
    // An unsupported version gives a null profile, so there is nothing further to look at in that
    // row.
    if (!row.read) {
      EXPECT_TRUE(made.is_null());
      continue;
    }
    ASSERT_FALSE(made.is_null());
    auto* iiop = static_cast<_IIOP_Profile*>(made->cast(_IIOP_Profile::class_id()));
    ASSERT_NE(iiop, nullptr);
    EXPECT_STREQ(iiop->listen_point().host.c_str(), row.profile.host.c_str());
    EXPECT_EQ(iiop->listen_point().port, row.profile.port);
    EXPECT_EQ(iiop->keys_form(), row.keys_form);
    if (row.keys_form) {
      EXPECT_STREQ(iiop->key_a().c_str(), "scansim");
      EXPECT_STREQ(iiop->key_b().c_str(), "Device");
    }
    // A raw key goes out as it came; a key in the keys form is written
    // afresh, little-endian. The body, written again, reads the same.
    const Bytes sent = row.keys_form ? keys : row.profile.object_key;
    const _IOP_OctetSeq key = iiop->object_key();
    EXPECT_EQ(Bytes(key.data(), key.data() + key.length()), sent);
    const _IOP_OctetSeq again = iiop->body();
    sim::IiopProfile decoded;
    ASSERT_TRUE(sim::DecodeIiopProfile(Bytes(again.data(), again.data() + again.length()), decoded));
    EXPECT_EQ(decoded.host, row.profile.host);
    EXPECT_EQ(decoded.port, row.profile.port);
    EXPECT_EQ(decoded.object_key, sent);
    // Octets can match only if the input was little-endian and its key was not rewritten. The raw
    // keys and the first row qualify; the big-endian rows and the one with trailing octets are
    // compared by their decoded parts alone.
    if (row.order == sim::ByteOrder::kLittle && sent == row.profile.object_key) {
      EXPECT_EQ(Bytes(again.data(), again.data() + again.length()), body);
    }
  }
}

TEST_F(IiopTransport, BidirectionalProfileBodies) {
  // Two listen points: "10.0.0.1":9500 and "host":1.
  const Bytes body = {1, 0, 0, 0, 2, 0, 0, 0,                                  // order, pads, count 2
                      9, 0, 0, 0, '1', '0', '.', '0', '.', '0', '.', '1', 0,   // host
                      0, 0x1C, 0x25,                                           // pad, port 9500
                      4, 0, 0, 0, 'h', 'o', 's', 't', 1, 0};                   // host, port 1
  // The first host starts at offset 8: its count fills 8 to 11 and its nine octets 12 to 20, so
  // one pad brings the port to the even offset 22, where 0x1C, 0x25 reads as 0x251C, or 9500.
  const _IOP_Profile made = make_profile(_BiDiIIOP_Profile::kTag, _IOP_OctetSeq(uint32_t(body.size()), body.data()));
  ASSERT_FALSE(made.is_null());
  auto* bidi = static_cast<_BiDiIIOP_Profile*>(made->cast(_BiDiIIOP_Profile::class_id()));
  ASSERT_NE(bidi, nullptr);
  ASSERT_EQ(bidi->listen_points().size(), 2u);
  // This host's count of 9 takes in a closing zero octet, while the second host's count of 4 has
  // none. Read as C strings, both come out right.
  EXPECT_STREQ(bidi->listen_points()[0].host.c_str(), "10.0.0.1");
  EXPECT_EQ(bidi->listen_points()[0].port, 9500);
  EXPECT_STREQ(bidi->listen_points()[1].host.c_str(), "host");
  EXPECT_EQ(bidi->listen_points()[1].port, 1);
  // Writing the body again keeps both forms of the string, with and without the zero octet, so the
  // octets match exactly.
  const _IOP_OctetSeq again = bidi->body();
  EXPECT_EQ(Bytes(again.data(), again.data() + again.length()), body);
  EXPECT_EQ(bidi->client().get(), nullptr);

  // A count of 0x7FFFFFFF, or 2,147,483,647 listen points, with four octets behind it. The whole
  // body is refused and no partial list is kept.
  const Bytes hostile = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
  EXPECT_TRUE(make_profile(_BiDiIIOP_Profile::kTag, _IOP_OctetSeq(uint32_t(hostile.size()), hostile.data())).is_null());
}

}  // namespace
