// Octets written by hand from the GIOP and CDR rules, never by our own
// encoder: a TCP profile body read through its factory, a LOCATION_FORWARD
// reply and system-exception replies, in both byte orders.
#include "scanner_peer.h"

#include "hand_written_peer.h"
#include "wire_bytes.h"

#include "iiop/profile.h"

#include <unistd.h>

namespace {

using namespace wire;
using Kind = _Cindral_SystemException::Kind;

TEST(GoldenProfile, ATcpProfileBodyReadsInEitherByteOrder) {
  // The keys form: "IIOP1.0", then keys A and B as octet sequences, in an
  // encapsulation of its own.
  const Bytes keys = Cat({{1}, Chars("IIOP1.0"), Le(2), Chars("KA"), {0, 0}, Le(3), Chars("KBB")});
  struct Row {
    const char* name;
    Bytes body;
    bool keys_form;
  } rows[] = {
      {"little-endian, raw key", LoopbackProfileBody(true, 0x1F90, Chars("RAW")), false},
      {"big-endian, raw key", LoopbackProfileBody(false, 0x1F90, Chars("RAW")), false},
      {"little-endian, keys form", LoopbackProfileBody(true, 0x1F90, keys), true},
      {"big-endian, keys form", LoopbackProfileBody(false, 0x1F90, keys), true},
  };
  _IIOP_ProfileFactory factory;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const _IOP_OctetSeq body(uint32_t(row.body.size()), row.body.data());
    const _IOP_Profile profile = _IOP_Profile::adopt(factory.create(_IIOP_Profile::kTag, body));
    ASSERT_FALSE(profile.is_null());
    auto* iiop = static_cast<_IIOP_Profile*>(profile->cast(_IIOP_Profile::class_id()));
    ASSERT_NE(iiop, nullptr);
    EXPECT_STREQ(iiop->listen_point().host.c_str(), "127.0.0.1");
    EXPECT_EQ(iiop->listen_point().port, 0x1F90);
    EXPECT_EQ(iiop->keys_form(), row.keys_form);
    if (row.keys_form) {
      EXPECT_STREQ(iiop->key_a().c_str(), "KA");
      EXPECT_STREQ(iiop->key_b().c_str(), "KBB");
    } else {
      const _IOP_OctetSeq key = iiop->object_key();
      EXPECT_EQ(Bytes(key.data(), key.data() + key.length()), Chars("RAW"));
    }
  }
  // Version 1.1, and a body cut inside its host: no profile.
  Bytes newer = LoopbackProfileBody(true, 1, Chars("K"));
  newer[2] = 1;
  Bytes cut = LoopbackProfileBody(true, 1, Chars("K"));
  cut.resize(10);
  for (const Bytes& bad : {newer, cut}) {
    const _IOP_OctetSeq body(uint32_t(bad.size()), bad.data());
    EXPECT_EQ(factory.create(_IIOP_Profile::kTag, body), nullptr);
  }
}

using GoldenReplies = ScannerPeer;

TEST_F(GoldenReplies, ALocationForwardIsFollowedToTheObjectItNames) {
  Bootstrap();  // 127.0.0.1 is a host we asked
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    std::vector<HandWrittenPeer::Request> seen;  // read once the peer is gone
    {
    HandWrittenPeer peer{HandWrittenPeer::Serve([&](HandWrittenPeer& self) {
      const int fd = self.Accept();
      if (fd < 0) return;
      std::vector<HandWrittenPeer::Request> got = self.ReadRequests(fd, 1);
      if (got.empty()) return (void)close(fd);
      seen.push_back(got[0]);
      const uint16_t port = self.port();
      // The reply body is at offset 24: the IOR's type id, one profile of
      // tag 0 whose body names this peer again under the key "FWD".
      const Bytes body = LoopbackProfileBody(little, port, Chars("FWD"));
      self.Send(fd, Reply(little, got[0].id, 3,
                          Cat({Ulong(little, 14), Chars("IDL:Device:1.0"),  // offsets 24 to 41
                               {0, 0},                                     // pads to 44
                               Ulong(little, 1), Ulong(little, 0),         // one profile, tag 0
                               Ulong(little, uint32_t(body.size())), body})));
      got = self.ReadRequests(fd, 1);
      if (!got.empty()) {
        seen.push_back(got[0]);
        self.Send(fd, Reply(little, got[0].id, 0, {1}));  // TRUE
      }
      self.Drain(fd);
    })};
    const std::string text =
        sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", peer.port(), "peer", "Device"));
    _VEK_Environment env;
    const _VEK_Object target = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
    EXPECT_EQ(IsA(target, "IDL:Device:1.0", env), 1);
    EXPECT_FALSE(env.has_exception());
    }
    ASSERT_EQ(seen.size(), 2u);
    // The second Request carries the forwarded object's key, raw.
    EXPECT_TRUE(seen[1].mentions("FWD"));
    EXPECT_FALSE(seen[0].mentions("FWD"));
  }
}

TEST_F(GoldenReplies, ASystemExceptionReplyNamesItsKindMinorAndCompletion) {
  Bootstrap();
  struct Row {
    const char* name;
    bool little;
    const char* id;
    uint32_t minor;
    uint32_t completed;
    int32_t kind;
  } rows[] = {
      {"NoPermission, little-endian, completed YES", true, "IDL:CORBA/NoPermission:1.0", 7, 0, Kind::kNoPermission},
      {"NoPermission, big-endian, completed NO", false, "IDL:CORBA/NoPermission:1.0", 0x01020304, 1,
       Kind::kNoPermission},
      {"Internal, big-endian, completed MAYBE", false, "IDL:CORBA/Internal:1.0", 2, 2, Kind::kInternal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = row.id;
    HandWrittenPeer peer{HandWrittenPeer::Script([&](uint32_t request_id) {
      // From offset 24: the repository id (a count without the NUL), pads to
      // a multiple of four, the minor code and the completion status.
      Bytes body = Cat({Ulong(row.little, uint32_t(id.size())), Chars(id)});
      while ((24 + body.size()) % 4 != 0) body.push_back(0);
      return Reply(row.little, request_id, 2,
                   Cat({body, Ulong(row.little, row.minor), Ulong(row.little, row.completed)}));
    })};
    const std::string text =
        sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", peer.port(), "peer", "Device"));
    _VEK_Environment env;
    const _VEK_Object target = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
    EXPECT_EQ(IsA(target, "IDL:Device:1.0", env), 0);
    const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), row.kind);
    EXPECT_EQ(failure->minor(), row.minor);
    EXPECT_EQ(failure->completed(), row.completed);
  }
}

// The client keeps nothing of a Reply's service contexts but must read past
// them to the request id; a count that cannot be right fails the call.
TEST_F(GoldenReplies, ServiceContextsOfAReplyArePassedOver) {
  Bootstrap();
  struct Row {
    const char* name;
    bool little;
    Bytes contexts;  // from offset 12, up to the request id
    int32_t answer;
  } rows[] = {
      {"two contexts, little-endian", true,
       Cat({Le(2),                                   // two contexts
            Le(1), Le(3), Chars("abc"), {0},         // id 1, three octets, a pad
            Le(0x10), Le(0)}),                       // id 16, no octets
       1},
      {"two contexts, big-endian", false, Cat({Be(2), Be(1), Be(3), Chars("abc"), {0}, Be(0x10), Be(0)}), 1},
      {"a negative count", true, Le(uint32_t(-1)), 0},
      {"a count beyond any cap", true, Cat({Le(0x7FFFFFFF), Le(1), Le(0)}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandWrittenPeer peer{HandWrittenPeer::Script([&](uint32_t request_id) {
      return Cat({Chars("GIOP"), {1, 0, uint8_t(row.little ? 1 : 0), 1}, Ulong(row.little, 0xFFFFFFFF), row.contexts,
                  Ulong(row.little, request_id), Ulong(row.little, 0), {1}});  // NO_EXCEPTION, TRUE
    })};
    const std::string text =
        sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", peer.port(), "peer", "Device"));
    _VEK_Environment env;
    const _VEK_Object target = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
    EXPECT_EQ(IsA(target, "IDL:Device:1.0", env), row.answer);
    if (row.answer == 1) {
      EXPECT_FALSE(env.has_exception());
    } else {
      const _Cindral_SystemException* failure = _Cindral_SystemException::_narrow(env.exception());
      ASSERT_NE(failure, nullptr);
      EXPECT_EQ(failure->kind(), Kind::kCommunicationFailure);
    }
  }
}

}  // namespace
