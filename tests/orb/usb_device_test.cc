// The raw USB device layer over a recording fake: handles, the discovered
// list, the transfer buffer, zero-length writes, and the bootstrap exchange
// where a stream socket cannot show it (zero-length transfers).
#include "cindral/system_exception.h"
#include "cindral/vek_env.h"
#include "broker_once.h"
#include "cindral/vek_orb.h"
#include "os/timeouts.h"
#include "platform/debug_output.h"
#include "usb/bootstrap.h"
#include "usb/connection.h"
#include "usb/device_layer.h"
#include "usb/profile.h"
#include "usb_recording_file.h"
#include "failing_allocation.h"
#include "wire_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

const UsbIOP::Identity kScanner{_Cindral_String("ScanSim"), _Cindral_String("FB"), _Cindral_String("SIM-1")};
const Bytes kRequest = {'G', 'I', 'O', 'P', 1, 0, 1, 7, 0, 0, 0, 0};

UsbIOP::DeviceAddress Address(const UsbIOP::Identity& identity = kScanner,
                              UsbIOP::ListeningPoint triple = UsbIOP::kScannerInterface) {
  UsbIOP::DeviceAddress address;
  address.identity = identity;
  address.triple = triple;
  return address;
}

class DeviceLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    usb_reset_device_tables();
    usb_restart_handle_counter();
    recording_->paths = {"/dev/scanner0", "/dev/scanner1"};
  }
  void TearDown() override { usb_reset_device_tables(); }

  // What a bootstrap of the device at `path` records.
  static void Discover(const char* path, const UsbIOP::Identity& identity = kScanner) {
    const UsbIOP::UsbKey device{identity, {UsbIOP::kScannerInterface, {7, 7, 7}}};
    const _IOP_Profile profile =
        _IOP_Profile::adopt(_UsbIOP_Profile::with_keys(device, _Cindral_String("a"), _Cindral_String("b")));
    ASSERT_EQ(usb_add_discovered_device(*static_cast<_UsbIOP_Profile*>(profile.get()), path), 1);
  }

  RecordingDeviceScope recording_;
};

TEST_F(DeviceLayer, OpensOnlyDiscoveredDevicesAndNumbersHandlesFromZero) {
  EXPECT_EQ(usb_device_open(Address()), -1);  // no bootstrap yet
  Discover("/dev/scanner0");
  Discover("/dev/scanner1");
  // Another identity, or the device's second triple (only the first is recorded), finds nothing.
  EXPECT_EQ(usb_device_open(Address({_Cindral_String("Other"), {}, {}})), -1);
  EXPECT_EQ(usb_device_open(Address(kScanner, {7, 7, 7})), -1);
  EXPECT_EQ(usb_device_open(Address()), 0);
  EXPECT_EQ(usb_device_open(Address()), 1);
  EXPECT_EQ(usb_device_open(Address()), -1);  // both taken
  EXPECT_EQ(recording_->opens(), (std::vector<std::string>{"/dev/scanner0", "/dev/scanner1"}));

  EXPECT_EQ(usb_device_close(0), 1);
  EXPECT_EQ(usb_device_close(0), 0);  // closed once
  EXPECT_EQ(raw_device_close(0), 1);  // the raw half knows no handle: nothing to do
  EXPECT_EQ(usb_device_close(42), 0);
  uint32_t count = 0;
  uint8_t octet = 0;
  EXPECT_EQ(usb_device_read(0, &octet, 1, &count), 0);
  EXPECT_EQ(usb_device_write(0, &octet, 1, &count), 0);
  EXPECT_EQ(usb_device_close(1), 1);
}

TEST_F(DeviceLayer, AFailedOpenPutsTheDeviceBack) {
  Discover("/dev/gone");
  Discover("/dev/scanner0", {_Cindral_String("Second"), {}, {}});
  EXPECT_EQ(usb_device_open(Address()), -1);
  EXPECT_EQ(usb_discovered_device_count(), 2u);
  recording_->paths.insert("/dev/gone");
  EXPECT_EQ(usb_device_open(Address()), 0);
  EXPECT_EQ(usb_discovered_device_count(), 1u);
}

TEST_F(DeviceLayer, LendsOneTransferBufferAtATimeAndWritesZeroLength) {
  Discover("/dev/scanner0");
  const int32_t handle = usb_device_open(Address());
  ASSERT_EQ(handle, 0);
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(usb_device_buffer(handle, &buffer, &size), 1);
  EXPECT_EQ(size, 32768u);
  uint8_t* again = nullptr;
  EXPECT_EQ(usb_device_buffer(handle, &again, &size), 0);  // no write in between

  std::memcpy(buffer, "GIOP", 4);
  uint32_t written = 0;
  ASSERT_EQ(usb_device_write(handle, buffer, 4, &written), 1);
  EXPECT_EQ(written, 4u);
  ASSERT_EQ(usb_device_buffer(handle, &buffer, &size), 1);  // the write gave it back
  ASSERT_EQ(usb_device_write(handle, buffer, 0, &written), 1);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(recording_->written(), (std::vector<Bytes>{wire::Chars("GIOP"), Bytes{}}));

  // A failed write gives the buffer back too.
  ASSERT_EQ(usb_device_buffer(handle, &buffer, &size), 1);
  recording_->fail_writes = true;
  EXPECT_EQ(usb_device_write(handle, buffer, 4, &written), 0);
  EXPECT_EQ(usb_device_buffer(handle, &buffer, &size), 1);

  // Reads: octets, a zero-length transfer, then the end of the device.
  recording_->answer(wire::Chars("abc"));
  recording_->answer({});
  uint8_t into[8] = {};
  uint32_t got = 99;
  EXPECT_EQ(usb_device_read(handle, into, sizeof into, &got), 1);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(usb_device_read(handle, into, sizeof into, &got), 1);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(usb_device_read(handle, into, sizeof into, &got), 0);
}

TEST_F(DeviceLayer, Ieee1284ChannelsNeverOpen) {
  Discover("/dev/scanner0");
  UsbIOP::DeviceAddress channel = Address();
  channel.kind = UsbIOP::kDot4Channel;
  channel.channel = 5;
  channel.service = _Cindral_String("SCAN");
  EXPECT_EQ(usb_device_open(channel), -1);
  UsbIOP::DeviceAddress unknown = Address();
  unknown.kind = 3;
  EXPECT_EQ(usb_device_open(unknown), -1);
  EXPECT_EQ(usb_discovered_device_count(), 1u);
  uint8_t buffer[4];
  uint32_t length = 0;
  EXPECT_EQ(usb_device_get_object_reference(UsbIOP::kDot4Channel, "/dev/scanner0", buffer, 4, &length), 0);
}

// After the largest handle the count starts again at 0, never at -1 (which
// every caller takes for failure), and passes over handles still open.
TEST_F(DeviceLayer, TheHandleCounterWrapsPastHandlesStillOpen) {
  for (int i = 0; i < 4; ++i) Discover("/dev/scanner0");
  ASSERT_EQ(usb_device_open(Address()), 0);
  usb_restart_handle_counter(INT32_MAX - 1);
  EXPECT_EQ(usb_device_open(Address()), INT32_MAX - 1);
  EXPECT_EQ(usb_device_open(Address()), INT32_MAX);
  EXPECT_EQ(usb_device_open(Address()), 1) << "0 is still open";
  for (const int32_t handle : {0, INT32_MAX - 1, INT32_MAX, 1}) EXPECT_EQ(usb_device_close(handle), 1) << handle;
}

// The device's read and write time-outs are the broker's device read bound,
// so a setting that shortens one shortens the USB device's too.
TEST_F(DeviceLayer, DevicesTakeTheBrokersDeviceReadBound) {
  Discover("/dev/scanner0");
  Discover("/dev/scanner0");
  const int32_t first = usb_device_open(Address());
  qzSetTimeoutMs(qzTimeout::DeviceRead, 1500);
  const int32_t second = usb_device_open(Address());
  qzResetTimeouts();
  EXPECT_EQ(recording_->given_timeouts(), (std::vector<std::pair<uint32_t, uint32_t>>{
                                              {kDeviceReadTimeoutMs, kDeviceReadTimeoutMs}, {1500, 1500}}));
  EXPECT_EQ(usb_device_close(first), 1);
  EXPECT_EQ(usb_device_close(second), 1);
}

// Host threads open, use and close devices at once: the tables hold.
TEST_F(DeviceLayer, ThreadsOpenAndCloseTogether) {
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const UsbIOP::Identity own{_Cindral_String("T"), _Cindral_String(std::to_string(t).c_str()), {}};
      for (int i = 0; i < 200; ++i) {
        Discover("/dev/scanner0", own);
        const int32_t handle = usb_device_open(Address(own));
        if (handle < 0) continue;
        ++opened;
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        uint32_t written = 0;
        EXPECT_EQ(usb_device_buffer(handle, &buffer, &size), 1);
        EXPECT_EQ(usb_device_write(handle, buffer, 0, &written), 1);
        EXPECT_EQ(usb_device_close(handle), 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(opened.load(), 800);
  EXPECT_EQ(usb_discovered_device_count(), 0u);
}

// A connection transfers through the device behind its handle, without a
// look in the tables; once the handle is closed (here by emptying the
// tables) its loans, writes and reads fail as the handle's do.
TEST_F(DeviceLayer, AConnectionsTransfersEndWithItsHandle) {
  Discover("/dev/scanner0");
  const int32_t handle = usb_device_open(Address());
  ASSERT_EQ(handle, 0);
  auto* connection = new UsbIOP_Transport::ListeningPoint(handle, Address());
  connection->add_ref();
  const auto send = [&] {
    CDR::OutStream* stream = connection->new_out_stream();
    if (stream == nullptr) return false;
    stream->put_chars("GIOP", 4);
    return connection->finish_out_stream(stream);
  };
  const auto receive = [&] {
    const auto view = connection->lend(3, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    const Bytes got(view.octets, view.octets + view.count);
    if (view.octets != nullptr) connection->settle(view.count);
    EXPECT_FALSE(view.timed_out);
    return got;
  };

  EXPECT_TRUE(send());
  recording_->answer(wire::Chars("abc"));
  EXPECT_EQ(receive(), wire::Chars("abc"));
  EXPECT_EQ(recording_->written(), (std::vector<Bytes>{wire::Chars("GIOP"), Bytes{}}));

  usb_reset_device_tables();
  recording_->answer(wire::Chars("def"));
  EXPECT_FALSE(send());
  EXPECT_EQ(receive(), Bytes{});
  EXPECT_EQ(recording_->written().size(), 2u);  // nothing more reached the device
  connection->release();
}

// A device that takes at most `most` octets a write, into room reserved
// beforehand: its writes allocate nothing, so every allocation counted is
// the stream's.
class ShortWritingFile final : public UsbIOP::DeviceFile {
 public:
  ShortWritingFile(Bytes& sink, size_t most) : sink_(sink), most_(most) {}
  bool open(const std::string&) override { return true; }
  void set_timeouts(uint32_t, uint32_t) override {}
  ssize_t read(void*, size_t, uint32_t) override {
    errno = EIO;
    return -1;
  }
  ssize_t write(const void* from, size_t count) override {
    const size_t put = std::min(count, most_);
    if (sink_.size() + put > sink_.capacity()) {
      errno = ENOSPC;
      return -1;
    }
    const auto* octets = static_cast<const uint8_t*>(from);
    sink_.insert(sink_.end(), octets, octets + put);
    return ssize_t(put);
  }
  void shut_down() override {}

 private:
  Bytes& sink_;
  const size_t most_;
};

// After a short write the rest goes out of a copy; when there is no memory
// for one, the message fails and the send lock goes back, and the next
// message goes out whole.
TEST_F(DeviceLayer, AShortWritesRestGoesOutOfACopyOrFailsOnlyItsMessage) {
  Bytes sink;
  sink.reserve(4096);
  const int32_t handle = usb_device_enter(std::make_unique<ShortWritingFile>(sink, 5), Address());
  ASSERT_GE(handle, 0);
  auto* connection = new UsbIOP_Transport::ListeningPoint(handle, Address());
  connection->add_ref();
  const Bytes message = wire::Chars("GIOP, and more than a write takes");
  const auto send = [&] {
    sink.clear();
    CDR::OutStream* stream = connection->new_out_stream();
    if (stream == nullptr) return false;
    stream->put_octets(message.data(), uint32_t(message.size()));
    return connection->finish_out_stream(stream);
  };

  test_support::FailEachAllocation("a message written in short writes", [&] {
    if (send()) {
      EXPECT_EQ(sink, message);
    }
    EXPECT_EQ(connection->send_depth(), 0) << "the send lock is still held";
  });
  EXPECT_TRUE(send());
  EXPECT_EQ(sink, message);
  connection->release();
}

// The bootstrap exchange through the fake: what a socket cannot carry.
class UsbBootstrapExchange : public DeviceLayer {
 protected:
  static void SetUpTestSuite() { StartBrokerOnce(); }
  void SetUp() override {
    DeviceLayer::SetUp();
    platform::SetDebugOutputHook([this](std::string_view text) { lines_.emplace_back(text); });
  }
  void TearDown() override {
    platform::SetDebugOutputHook({});
    DeviceLayer::TearDown();
  }

  // A reference with one USB profile, as a scanner answers.
  static std::string UsbIorText() {
    const UsbIOP::UsbKey device{kScanner, {UsbIOP::kScannerInterface}};
    const _IOP_Profile profile =
        _IOP_Profile::adopt(_UsbIOP_Profile::with_keys(device, _Cindral_String("a"), _Cindral_String("Device")));
    const _IOP_OctetSeq octets = profile->body();
    const Bytes body(octets.data(), octets.data() + octets.length());
    const Bytes ior = wire::Cat({{1, 0, 0, 0}, wire::Le(0), wire::Le(1), wire::Le(0xFFFFFFFF),
                                 wire::Le(uint32_t(body.size())), body});
    std::string text = "IOR:";
    for (uint8_t octet : ior) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      text += kDigits[octet >> 4];
      text += kDigits[octet & 15];
    }
    return text;
  }

  std::vector<std::string> lines_;
};

TEST_F(UsbBootstrapExchange, AnEmptyFirstReadIsTriedOnceMore) {
  const std::string text = UsbIorText();
  recording_->answer({});
  recording_->answer(wire::Be(uint32_t(text.size())));
  recording_->answer(wire::Chars(text));
  _VEK_Environment env;
  _VEK_Object device;
  UsbIOP::GetObjectReference("/dev/scanner0", device, &env);
  EXPECT_FALSE(env.has_exception());
  EXPECT_FALSE(device.is_null());
  EXPECT_EQ(recording_->written(), std::vector<Bytes>{kRequest});
  EXPECT_EQ(usb_discovered_device_count(), 1u);
  EXPECT_EQ(usb_device_open(Address()), 0);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(UsbBootstrapExchange, AnswersThatEndEarly) {
  const std::string text = UsbIorText();
  const struct {
    const char* name;
    std::vector<RecordingDevice::Read> reads;
    int32_t kind;  // the exception recorded
  } rows[] = {
      // Two empty reads: the length is 0, the text empty, and that is no reference.
      {"two empty reads", {{}, {}}, _Cindral_SystemException::kInvalidObjRef},
      // A zero-length transfer ends the text: what arrived is not all of it.
      {"text ended early", {{wire::Be(uint32_t(text.size()))}, {wire::Chars(text.substr(0, 20))}, {}},
       _Cindral_SystemException::kInvalidObjRef},
      {"device gone in the length", {{Bytes{0, 0}}, {{}, true}},
       _Cindral_SystemException::kCommunicationFailure},
      {"device gone in the text", {{wire::Be(uint32_t(text.size()))}, {wire::Chars(text.substr(0, 20))}},
       _Cindral_SystemException::kCommunicationFailure},
      {"length of 4096", {{wire::Be(4096)}}, _Cindral_SystemException::kCommunicationFailure},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    lines_.clear();
    {
      std::lock_guard<std::mutex> hold(recording_->mutex);
      recording_->reads.assign(row.reads.begin(), row.reads.end());
    }
    _VEK_Environment env;
    _VEK_Object device;
    UsbIOP::GetObjectReference("/dev/scanner0", device, &env);
    const auto* failure = _Cindral_SystemException::_narrow(env.exception());
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), row.kind);
    EXPECT_TRUE(device.is_null());
    const bool failed = row.kind == _Cindral_SystemException::kCommunicationFailure;
    EXPECT_EQ(lines_, failed ? std::vector<std::string>{"-->GetObjectReference error, ret == 0\n"}
                             : std::vector<std::string>{});
  }
  EXPECT_EQ(usb_discovered_device_count(), 0u);
}

}  // namespace
