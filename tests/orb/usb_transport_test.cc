// The USB transport: which profile of a reference it binds, against the
// simulated scanner's USB device, and what it writes on the device, seen
// through the recording fake (every message ends with a zero-length write).
#include "broker_once.h"
#include "cindral/idl_types.h"
#include "cindral/object.h"
#include "cindral/system_exception.h"
#include "cindral/type_ref.h"
#include "cindral/vek_env.h"
#include "giop/client.h"
#include "iiop/bootstrap.h"
#include "sim/scanner.h"
#include "usb/bootstrap.h"
#include "usb/connection.h"
#include "usb/device_layer.h"
#include "usb/profile.h"
#include "usb/transport.h"
#include "usb_recording_file.h"
#include "usb_scanner_peer.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Bytes = std::vector<uint8_t>;

_VEK_Object FromText(const std::string& text) {
  _VEK_Environment env;
  _VEK_Object object = _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
  EXPECT_FALSE(env.has_exception());
  return object;
}

// _is_a of the Device interface: a two-way call.
bool IsDevice(const _VEK_Object& target, _VEK_Environment& env) {
  _Cindral_IDL_ObjrefType interface(_Cindral_String("IDL:Device:1.0"), _Cindral_String(""), 0);
  _VEK_Object copy = target;
  return copy._is_a(_Cindral_TypeRef(&interface), env.call_info()) != 0;
}

class UsbBinding : public UsbScannerPeer {
 protected:

  // What a bootstrap leaves: the device discovered, no reference held.
  void Discover() {
    uint8_t text[UsbIOP::kBootstrapBufferSize] = {};
    uint32_t length = 0;
    ASSERT_EQ(usb_device_get_object_reference(UsbIOP::kUsbInterface, scanner_->usb_path().c_str(), text,
                                              sizeof text, &length),
              1);
    ASSERT_EQ(usb_discovered_device_count(), 1u);
  }

  sim::TaggedProfile UsbProfile(std::vector<sim::UsbTriple> triples) const {
    sim::UsbProfile profile;
    profile.identity = config_.usb_identity;
    profile.triples = std::move(triples);
    profile.object_key = sim::KeysObjectKey("scansim", "Device", sim::ByteOrder::kLittle, sim::kUsbKeysMagic);
    return {sim::kTagUsbIop, sim::EncodeUsbProfile(profile)};
  }
  static std::string Text(std::vector<sim::TaggedProfile> profiles) {
    return sim::IorToText(sim::Ior{"IDL:Device:1.0", std::move(profiles)});
  }

};

TEST_F(UsbBinding, AReferenceBindsThroughTheUsbProfileItCanOpen) {
  // An IEEE 1284.4 profile of the same device: tried first, never opens.
  const std::array<std::string, 3>& identity = config_.usb_identity;
  const UsbIOP::Dot4Key channel{{_Cindral_String(identity[0].c_str()), _Cindral_String(identity[1].c_str()),
                                 _Cindral_String(identity[2].c_str())},
                                _Cindral_String("SCAN"),
                                1};
  const _IOP_Profile dot4 =
      _IOP_Profile::adopt(_Dot4IOP_Profile::with_keys(channel, _Cindral_String("scansim"), _Cindral_String("Device")));
  const _IOP_OctetSeq dot4_body = dot4->body();
  const sim::TaggedProfile dot4_tagged{_Dot4IOP_Profile::kTag, Bytes(dot4_body.data(), dot4_body.data() + dot4_body.length())};
  // A TCP profile behind it: the USB transport, registered last, is asked first.
  sim::IiopProfile tcp;
  tcp.host = "127.0.0.1";
  tcp.port = 9;
  tcp.object_key = sim::KeysObjectKey("scansim", "Device");
  const sim::TaggedProfile tcp_tagged{sim::kTagInternetIop, sim::EncodeIiopProfile(tcp)};

  const struct {
    const char* name;
    std::vector<sim::TaggedProfile> profiles;
  } rows[] = {
      {"dot4, then usb", {dot4_tagged, UsbProfile({{255, 204, 0}})}},
      {"usb whose first triple does not open", {UsbProfile({{1, 2, 3}, {255, 204, 0}})}},
      {"tcp, then usb", {tcp_tagged, UsbProfile({{255, 204, 0}})}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Discover());
    const _VEK_Object device = FromText(Text(row.profiles));
    _VEK_Environment env;
    EXPECT_TRUE(IsDevice(device, env));
    EXPECT_FALSE(env.has_exception());
    const _Cindral_ConnectionRef connection = device.bound_listen_point();
    ASSERT_NE(UsbIOP_Transport::as_usb(connection.get()), nullptr);
    EXPECT_EQ(UsbIOP_Transport::as_usb(connection.get())->address().triple, UsbIOP::kScannerInterface);
    EXPECT_EQ(usb_discovered_device_count(), 0u);
  }
  EXPECT_EQ(scanner_->requests().size(), 3u);
}

// The TCP transport is registered before the USB transport, so binding asks
// the USB transport first: a TCP profile that would bind is passed over for
// the reference's USB profile, wherever it stands in the reference.
TEST_F(UsbBinding, TheUsbTransportIsAskedBeforeTheTcpTransport) {
  // The same device answering over TCP, from a host a bootstrap reached.
  sim::Scanner network{sim::Config()};
  ASSERT_TRUE(network.start());
  setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(network.bootstrap_port()).c_str(), 1);
  _VEK_Environment reached;
  _VEK_Object network_device;
  IIOP::GetObjectReference("127.0.0.1", network_device, &reached);
  unsetenv("SCANLINK_BOOTSTRAP_PORT");
  ASSERT_FALSE(reached.has_exception());
  const sim::TaggedProfile tcp = network.object_ior("Device").profiles.at(0);
  {
    _VEK_Environment env;
    EXPECT_TRUE(IsDevice(FromText(Text({tcp})), env)) << "alone, the TCP profile binds";
    EXPECT_EQ(network.requests().size(), 1u);
  }
  const sim::TaggedProfile usb = UsbProfile({{255, 204, 0}});
  for (const bool tcp_first : {true, false}) {
    SCOPED_TRACE(tcp_first ? "TCP profile first" : "USB profile first");
    ASSERT_NO_FATAL_FAILURE(Discover());
    const _VEK_Object device = FromText(Text(tcp_first ? std::vector{tcp, usb} : std::vector{usb, tcp}));
    _VEK_Environment env;
    EXPECT_TRUE(IsDevice(device, env));
    EXPECT_NE(UsbIOP_Transport::as_usb(device.bound_listen_point().get()), nullptr);
  }
  EXPECT_EQ(network.requests().size(), 1u) << "the TCP profile was never asked";
  EXPECT_EQ(scanner_->requests().size(), 2u);
}

TEST_F(UsbBinding, OnlyADiscoveredDeviceIsOpened) {
  // No bootstrap: the reference names the device, but nothing opens it.
  const _VEK_Object device = FromText(Text({UsbProfile({{255, 204, 0}})}));
  _VEK_Environment env;
  EXPECT_FALSE(IsDevice(device, env));
  EXPECT_TRUE(env.has_exception());
  EXPECT_TRUE(scanner_->requests().empty());
  // A reference with only an IEEE 1284.4 profile cannot be bound at all.
  ASSERT_NO_FATAL_FAILURE(Discover());
  const UsbIOP::Dot4Key channel{{_Cindral_String("ScanSim"), {}, {}}, _Cindral_String("SCAN"), 1};
  const _IOP_Profile dot4 = _IOP_Profile::adopt(_Dot4IOP_Profile::with_keys(channel, _Cindral_String("a"), _Cindral_String("b")));
  const _IOP_OctetSeq body = dot4->body();
  const _VEK_Object channel_only =
      FromText(Text({{_Dot4IOP_Profile::kTag, Bytes(body.data(), body.data() + body.length())}}));
  _VEK_Environment env2;
  EXPECT_FALSE(IsDevice(channel_only, env2));
  EXPECT_TRUE(env2.has_exception());
  EXPECT_EQ(usb_discovered_device_count(), 1u);
}

// Under the transport, on the recording fake: what goes to the device.
class UsbWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartBrokerOnce(); }
  void SetUp() override {
    usb_reset_device_tables();
    recording_->paths = {"/dev/scanner"};
    const UsbIOP::UsbKey device{{_Cindral_String("Wire"), _Cindral_String("1"), {}}, {UsbIOP::kScannerInterface}};
    profile_ = _IOP_Profile::adopt(_UsbIOP_Profile::with_keys(device, _Cindral_String("k"), _Cindral_String("Device")));
    ASSERT_EQ(usb_add_discovered_device(*static_cast<_UsbIOP_Profile*>(profile_.get()), "/dev/scanner"), 1);
    const _IOP_OctetSeq body = profile_->body();
    text_ = sim::IorToText(
        sim::Ior{"IDL:Device:1.0", {{sim::kTagUsbIop, Bytes(body.data(), body.data() + body.length())}}});
  }
  void TearDown() override { usb_reset_device_tables(); }

  // A little-endian Reply of known size: no service contexts, the id,
  // NO_EXCEPTION, and the boolean result TRUE.
  static Bytes Reply(uint32_t request_id) {
    return wire::Cat({{'G', 'I', 'O', 'P', 1, 0, 1, 1}, wire::Le(13), wire::Le(0), wire::Le(request_id), wire::Le(0), {1}});
  }

  RecordingDeviceScope recording_;
  _IOP_Profile profile_;
  std::string text_;
};

TEST_F(UsbWire, EveryMessageEndsWithAZeroLengthWrite) {
  const _VEK_Object device = FromText(text_);
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    recording_->answer(Reply(GIOP_Transport::peek_next_request_id()));
    _VEK_Environment env;
    EXPECT_TRUE(IsDevice(device, env));
    EXPECT_FALSE(env.has_exception());
  }
  const std::vector<Bytes> writes = recording_->written();
  ASSERT_EQ(writes.size(), 4u);
  for (size_t i = 0; i < writes.size(); i += 2) {
    ASSERT_GE(writes[i].size(), 12u);
    EXPECT_EQ(Bytes(writes[i].begin(), writes[i].begin() + 8), (Bytes{'G', 'I', 'O', 'P', 1, 0, 1, 0}));
    EXPECT_TRUE(writes[i + 1].empty()) << "the zero-length write after the Request";
  }
  EXPECT_EQ(recording_->opens(), std::vector<std::string>{"/dev/scanner"});  // one connection for both calls
}

// A device that answers with zero-length transfers around its Reply: they
// carry nothing and end nothing.
TEST_F(UsbWire, ZeroLengthTransfersInAReplyAreSkipped) {
  const _VEK_Object device = FromText(text_);
  const Bytes reply = Reply(GIOP_Transport::peek_next_request_id());
  recording_->answer({});
  recording_->answer(Bytes(reply.begin(), reply.begin() + 10));
  recording_->answer({});
  recording_->answer(Bytes(reply.begin() + 10, reply.end()));
  _VEK_Environment env;
  EXPECT_TRUE(IsDevice(device, env));
  EXPECT_FALSE(env.has_exception());
}

// The device goes away mid-reply: the call fails, and the client stays closed.
TEST_F(UsbWire, ADeviceThatEndsMidReplyClosesTheClient) {
  const _VEK_Object device = FromText(text_);
  const Bytes reply = Reply(GIOP_Transport::peek_next_request_id());
  recording_->answer(Bytes(reply.begin(), reply.begin() + 10));
  _VEK_Environment env;
  EXPECT_FALSE(IsDevice(device, env));
  const auto* failure = _Cindral_SystemException::_narrow(env.exception());
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->kind(), _Cindral_SystemException::kCommunicationFailure);
  recording_->answer(Reply(GIOP_Transport::peek_next_request_id()));
  _VEK_Environment again;
  EXPECT_FALSE(IsDevice(device, again));
  EXPECT_EQ(recording_->opens().size(), 1u);
}

}  // namespace
