// What the client makes of each kind of message a peer may send in place of
// a plain Reply, from a hand-written peer on loopback.
#include "scanner_peer.h"

#include "iiop/connection.h"
#include "hand_written_peer.h"
#include "iiop/transport.h"
#include "sim/ior.h"
#include "wire_bytes.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace wire;

// A message of this type: magic, version, little-endian, the body's size.
Bytes Message(const std::string& magic, uint8_t minor, uint8_t type, const Bytes& body) {
  return Cat({Chars(magic), {1, minor, 1, type}, Le(uint32_t(body.size())), body});
}
// The body of a Reply to _is_a that answers TRUE.
Bytes TrueReply(uint32_t id) { return Cat({Le(0), Le(id), Le(0), {1}}); }

using GiopMessageTypes = ScannerPeer;

TEST_F(GiopMessageTypes, WhatComesInPlaceOfAReply) {
  Bootstrap();  // 127.0.0.1 is a host we asked
  struct Row {
    const char* name;
    HandWrittenPeer::Script script;
    int32_t answer;
    int32_t kind;  // -1: none
  };
  const Row rows[] = {
      {"a Reply", [](uint32_t id) { return Message("GIOP", 0, 1, TrueReply(id)); }, 1, -1},
      {"a LocateReply is read as a Reply", [](uint32_t id) { return Message("GIOP", 0, 4, TrueReply(id)); }, 1, -1},
      {"other magic is not checked", [](uint32_t id) { return Message("ABCD", 0, 1, TrueReply(id)); }, 1, -1},
      {"a MessageError is passed over",
       [](uint32_t id) { return Cat({Message("GIOP", 0, 6, {}), Message("GIOP", 0, 1, TrueReply(id))}); }, 1, -1},
      {"a message of type 9 is passed over",
       [](uint32_t id) { return Cat({Message("GIOP", 0, 9, {1, 2, 3}), Message("GIOP", 0, 1, TrueReply(id))}); }, 1,
       -1},
      {"a CancelRequest", [](uint32_t id) { return Message("GIOP", 0, 2, Le(id)); }, 0,
       _Cindral_SystemException::kCommunicationFailure},
      {"a Request", [](uint32_t id) { return Message("GIOP", 0, 0, TrueReply(id)); }, 0,
       _Cindral_SystemException::kCommunicationFailure},
      {"version 1.1", [](uint32_t id) { return Message("GIOP", 1, 1, TrueReply(id)); }, 0,
       _Cindral_SystemException::kCommunicationFailure},
      {"a size above the cap", [](uint32_t id) { return Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(0x7FFFFFFF), TrueReply(id)}); },
       0, _Cindral_SystemException::kCommunicationFailure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HandWrittenPeer peer(row.script);
    const std::string text = sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", peer.port(), "peer", "Device"));
    _VEK_Environment env;
    const _VEK_Object target = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
    EXPECT_EQ(IsA(target, "IDL:Device:1.0", env), row.answer);
    EXPECT_EQ(PendingKind(env), row.kind);
    // Let the connection go, so the peer's thread ends.
    IIOP_Transport::ListeningPoint* tcp = IIOP_Transport::as_tcp(target.bound_listen_point().get());
    if (tcp != nullptr) {
      const IIOP::ListenPoint own = tcp->listen_point();
      tcp->close();
      IIOP::remove_listening_point(own.host, own.port);
    }
  }
}

// Octets of the layer above (a scanner's data channel) that a peer sends
// before a Reply: no GIOP header can be read from them.
const Bytes kFrame = Cat({Chars("SCAN"), {9, 9, 9, 9}});

// The layer above's reader of its frames on a connection: it takes exactly
// the frame, or refuses whatever it is offered.
class FrameReader : public _Cindral_ForeignFrames {
 public:
  explicit FrameReader(bool takes) : takes_(takes) {}
  bool pass(_Cindral_Transport_ListeningPoint& connection, Deadline deadline) override {
    ++offered;
    if (!takes_) return false;
    Bytes octets(kFrame.size());
    const uint32_t size = uint32_t(octets.size());
    return connection.receive(octets.data(), size, size, deadline).count == size && octets == kFrame;
  }
  int offered = 0;  // read on the calling thread

 private:
  const bool takes_;
};

// What does not begin a message before a Reply is offered to the
// connection's reader of the layer above's frames: taken, the call reads its
// Reply after it; refused, or with no reader, the connection is out of step.
TEST_F(GiopMessageTypes, FramesOfTheLayerAboveBeforeAReplyGoToTheirReader) {
  Bootstrap();  // 127.0.0.1 is a host we asked
  enum class Reader : uint8_t { kNone, kTakes, kRefuses };
  struct Row {
    const char* name;
    Reader reader;
    int32_t answer;
    int32_t kind;  // -1: none
    int offered;
  };
  const Row rows[] = {
      {"taken", Reader::kTakes, 1, -1, 1},
      {"refused", Reader::kRefuses, 0, _Cindral_SystemException::kCommunicationFailure, 1},
      {"no reader", Reader::kNone, 0, _Cindral_SystemException::kCommunicationFailure, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A plain Reply to the first call; the frame, then the Reply, to the second.
    HandWrittenPeer peer([](HandWrittenPeer& p) {
      const int fd = p.Accept();
      if (fd < 0) return;
      for (const Bytes& before : {Bytes{}, kFrame}) {
        const std::vector<HandWrittenPeer::Request> got = p.ReadRequests(fd, 1);
        if (got.empty()) break;
        p.Send(fd, Cat({before, Message("GIOP", 0, 1, TrueReply(got[0].id))}));
      }
      p.Drain(fd);
    });
    const std::string text = sim::IorToText(sim::MakeIor("IDL:Device:1.0", "127.0.0.1", peer.port(), "peer", "Device"));
    _VEK_Environment env;
    const _VEK_Object target = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
    ASSERT_EQ(IsA(target, "IDL:Device:1.0", env), 1);  // binds the connection
    const _Cindral_ConnectionRef connection = target.bound_listen_point();
    ASSERT_FALSE(connection.is_null());
    const auto frames = std::make_shared<FrameReader>(row.reader == Reader::kTakes);
    if (row.reader != Reader::kNone) connection->set_foreign_frames(frames);
    _VEK_Environment second;
    EXPECT_EQ(IsA(target, "IDL:Device:1.0", second), row.answer);
    EXPECT_EQ(PendingKind(second), row.kind);
    EXPECT_EQ(frames->offered, row.offered);
    connection->set_foreign_frames(nullptr);
    IIOP_Transport::ListeningPoint* tcp = IIOP_Transport::as_tcp(connection.get());
    const IIOP::ListenPoint own = tcp->listen_point();
    tcp->close();
    IIOP::remove_listening_point(own.host, own.port);
  }
}

}  // namespace
