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

}  // namespace
