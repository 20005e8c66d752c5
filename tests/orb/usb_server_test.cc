// The USB server on one end of a socket pair entered as an open device: the
// broker's own client calls a servant of this process over the other end,
// and the loop stops within a second of being told.
#include "calculator_calls.h"
#include "calculator_servant.h"
#include "failing_allocation.h"
#include "wait_until.h"

#include "cindral/object_record.h"
#include "cindral/vek_orb.h"
#include "usb/device_layer.h"
#include "usb/profile.h"
#include "usb/server.h"
#include "usb/transport.h"
#include "os/timeouts.h"

#include "raw_end.h"
#include "server_wire.h"
#include "servant_stop.h"
#include "stuck_reply_stop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// One end of a socket pair as a device file: the end of the stream is a
// failed read, as on a device.
class SocketEnd : public UsbIOP::DeviceFile {
 public:
  explicit SocketEnd(int fd) : fd_(fd) {}
  ~SocketEnd() override { close(fd_); }

  bool open(const std::string&) override { return fd_ >= 0; }
  void set_timeouts(uint32_t, uint32_t) override {}
  ssize_t read(void* into, size_t count, uint32_t timeout_ms) override {
    pollfd one{fd_, POLLIN, 0};
    const int waited = poll(&one, 1, timeout_ms > INT32_MAX ? -1 : int(timeout_ms));
    if (waited != 1) {
      errno = waited == 0 ? ETIMEDOUT : errno;
      return -1;
    }
    const ssize_t got = recv(fd_, into, count, 0);
    if (got == 0) errno = EIO;
    return got > 0 ? got : -1;
  }
  ssize_t write(const void* from, size_t count) override {
    return count == 0 ? 0 : send(fd_, from, count, MSG_NOSIGNAL);
  }
  void shut_down() override { shutdown(fd_, SHUT_RDWR); }
  int descriptor() const override { return fd_; }

 private:
  int fd_;
};

// A device whose descriptor polls readable while a read would wait, as a
// libusb device's does when libusb has events of another device to handle.
class EventsOnly final : public UsbIOP::DeviceFile {
 public:
  EventsOnly() : events_(eventfd(1, EFD_CLOEXEC)) {}
  ~EventsOnly() override { close(events_); }

  bool open(const std::string&) override { return true; }
  void set_timeouts(uint32_t, uint32_t) override {}
  static constexpr uint32_t kReadMs = 10000;  // what a read of it waits, at most

  ssize_t read(void*, size_t, uint32_t timeout_ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout_ms, kReadMs)));
    errno = ETIMEDOUT;
    return -1;
  }
  ssize_t write(const void*, size_t count) override { return ssize_t(count); }
  void shut_down() override {}
  int descriptor() const override { return events_; }
  bool ready() override { return false; }

 private:
  int events_;
};

// A device whose open waits until the test lets it go (ten seconds at most),
// then opens the socket end it was given, or fails without one.
struct OpenGate {
  static constexpr std::chrono::milliseconds kLongest{10000};
  std::mutex mutex;
  std::condition_variable changed;
  bool opening = false;
  bool let_go = false;

  bool AwaitOpening() {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, kLongest, [this] { return opening; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> hold(mutex);
    let_go = true;
    changed.notify_all();
  }
};

class WaitingOpen final : public SocketEnd {
 public:
  explicit WaitingOpen(std::shared_ptr<OpenGate> gate, int fd = -1) : SocketEnd(fd), gate_(std::move(gate)) {}

  bool open(const std::string& path) override {
    {
      std::unique_lock<std::mutex> hold(gate_->mutex);
      gate_->opening = true;
      gate_->changed.notify_all();
      gate_->changed.wait_for(hold, OpenGate::kLongest, [this] { return gate_->let_go; });
    }
    return SocketEnd::open(path);
  }

 private:
  std::shared_ptr<OpenGate> gate_;
};

// A device of its own identity that the bootstrap has discovered, so that
// the server's loop opens it through the device file maker.
UsbIOP::DeviceAddress DiscoveredDevice(const char* serial) {
  UsbIOP::DeviceAddress address;
  address.identity = {_Cindral_String("Slow"), _Cindral_String("S"), _Cindral_String(serial)};
  address.triple = UsbIOP::kScannerInterface;
  const _IOP_Profile profile = _IOP_Profile::adopt(_UsbIOP_Profile::with_keys(
      UsbIOP::UsbKey{address.identity, {address.triple}}, _Cindral_String("a"), _Cindral_String("b")));
  EXPECT_FALSE(profile.is_null());
  if (!profile.is_null()) {
    EXPECT_EQ(usb_add_discovered_device(*static_cast<_UsbIOP_Profile*>(profile->cast(_UsbIOP_Profile::class_id())),
                                        serial),
              1);
  }
  return address;
}

class UsbServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const bool started = [] {
      int32_t count = 0;
      _VEK_ORB::init(&count, nullptr);
      return true;
    }();
    (void)started;
  }

  void SetUp() override {
    ASSERT_NE(UsbIOP_Transport::transport(), nullptr);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
    servant_ = new calculator::Servant;
    record_ = new _Cindral_ServantRecord(servant_);
    ASSERT_TRUE(_VEK_ORB::add_local_servant(_Cindral_String("calc"), record_));
    server_ = static_cast<UsbIOP_Transport::Server*>(UsbIOP_Transport::transport()->server());
    ASSERT_NE(server_, nullptr);
    address_.identity = UsbIOP_Transport::transport()->identity();
    address_.triple = UsbIOP::kScannerInterface;
    handle_ = usb_device_enter(std::make_unique<SocketEnd>(ends_[1]), address_);
    ASSERT_NE(handle_, -1);
    ASSERT_TRUE(server_->add_device(handle_, address_));
    runner_ = std::thread([this] { server_->run(); });
    while (server_->status() != _Cindral_Transport_RPC_Server::kRunning) std::this_thread::yield();
  }
  void TearDown() override {
    server_->stop();
    if (runner_.joinable()) runner_.join();
    UsbIOP::set_device_file_maker({});
    qzResetTimeouts();
    record_->request_deactivation();
    _VEK_ORB::remove_local_servant(_Cindral_String("calc"));
    close(ends_[0]);
  }

  // A reference through the server's USB profile, whose device the client
  // opens on the other end of the pair.
  _VEK_Object Calculator() {
    _IOP_ProfileList profiles;
    server_->make_profiles(_VEK_ORB::instance_id(), _Cindral_String("calc"), profiles);
    _IOP_Profile first;
    EXPECT_TRUE(profiles.first(&first));
    auto* usb = static_cast<_UsbIOP_Profile*>(first->cast(_UsbIOP_Profile::class_id()));
    EXPECT_NE(usb, nullptr);
    if (usb == nullptr) return {};
    EXPECT_EQ(usb_add_discovered_device(*usb, "socket pair"), 1);
    UsbIOP::set_device_file_maker([fd = ends_[0]] { return std::make_unique<SocketEnd>(dup(fd)); });
    _Cindral_ObjectRecord* record = find_or_create_object_record(_Cindral_String("IDL:Test/Calculator:1.0"), profiles);
    _VEK_Object object(record);
    record->release();
    return object;
  }

  int ends_[2] = {-1, -1};
  calculator::Servant* servant_ = nullptr;
  _Cindral_ServantRecord* record_ = nullptr;
  UsbIOP_Transport::Server* server_ = nullptr;
  UsbIOP::DeviceAddress address_;
  int32_t handle_ = -1;
  std::thread runner_;
};

TEST_F(UsbServer, TheBrokersOwnClientCallsAServantOverTheDevice) {
  calculator::CallEveryWay(Calculator());
  EXPECT_EQ(servant_->calls, 5);
}

TEST_F(UsbServer, TheLoopStopsAtOnceAndClosesItsDevices) {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // waiting on the device
  const auto asked = std::chrono::steady_clock::now();
  server_->stop();
  // stop returns once the loop has let its devices go, so a server may be
  // destroyed right after it.
  EXPECT_EQ(usb_device_descriptor(handle_), -1) << "the device went with the loop";
  // The loop's wait is woken, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - asked,
            std::chrono::milliseconds(UsbIOP_Transport::Server::kWaitMs / 2));
  runner_.join();
  EXPECT_EQ(server_->status(), _Cindral_Transport_RPC_Server::kStopped);
}

// Each allocation of a pass of the loop in turn: the pass fails, the loop
// lives on and serves the next call.
TEST_F(UsbServer, RunningOutOfMemoryInTheLoopFailsThatPassOnly) {
  const _VEK_Object calculator = Calculator();
  for (const uint32_t nth : {1u, 2u, 3u}) {
    SCOPED_TRACE(nth);
    {
      test_support::FailingAllocation failing(nth, runner_.native_handle());
      EXPECT_TRUE(test_support::WaitUntil([&] { return failing.failed(); }));
    }
    EXPECT_EQ(server_->status(), _Cindral_Transport_RPC_Server::kRunning);
    calculator::CallEveryWay(calculator);
  }
}

// The loop asks a device that woke its wait whether a read would find
// anything, and never waits in a read: the other device is served at once.
TEST_F(UsbServer, ADeviceThatWakesTheWaitWithNothingToReadHoldsUpNoOther) {
  UsbIOP::DeviceAddress events = address_;
  events.identity.third = _Cindral_String("events");
  const int32_t handle = usb_device_enter(std::make_unique<EventsOnly>(), events);
  ASSERT_NE(handle, -1);
  ASSERT_TRUE(server_->add_device(handle, events));
  const _VEK_Object calculator = Calculator();
  const auto asked = std::chrono::steady_clock::now();
  calculator::CallEveryWay(calculator);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(EventsOnly::kReadMs / 2))
      << "a read of the other device was waited out";
  EXPECT_NE(usb_device_descriptor(handle), -1) << "kept and never read, not dropped for a failed read";
}

server_wire::Bytes UsbKey() { return server_wire::Key("USBIOP1.0", _VEK_ORB::instance_id().c_str(), "calc"); }

server_wire::Bytes AddRequest(const server_wire::Bytes& key) {
  return server_wire::Request(5, true, "add", key).ulong(2).ulong(3).bytes;
}

TEST_F(UsbServer, ADeviceIsAddedWhileAnotherIsStillOpening) {
  const auto gate = std::make_shared<OpenGate>();
  UsbIOP::set_device_file_maker([gate] { return std::make_unique<WaitingOpen>(gate); });
  const UsbIOP::DeviceAddress slow = DiscoveredDevice("1");
  ASSERT_TRUE(server_->add_device(slow));  // the loop opens it
  ASSERT_TRUE(gate->AwaitOpening());
  UsbIOP::DeviceAddress other = slow;
  other.identity.third = _Cindral_String("2");
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(server_->add_device(other));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, OpenGate::kLongest / 2) << "the add waited for the open";
  gate->LetGo();
}

// A device whose open ends only after a stop has shut the served devices
// down (its patience ran out while the loop was opening): the stopping
// server neither serves the Request already waiting on it nor waits on it.
TEST_F(UsbServer, ADeviceWhoseOpenEndsAfterTheStopIsNotServed) {
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const auto gate = std::make_shared<OpenGate>();
  UsbIOP::set_device_file_maker([gate, fd = pair[1]] { return std::make_unique<WaitingOpen>(gate, dup(fd)); });
  ASSERT_TRUE(server_->add_device(DiscoveredDevice("late")));
  ASSERT_TRUE(gate->AwaitOpening());
  close(pair[1]);  // the opening device holds its own
  RawEnd late(pair[0]);
  late.Send(AddRequest(UsbKey()));
  std::future<void> stopped = std::async(std::launch::async, [this] { server_->stop(); });
  RawEnd served(ends_[0]);
  EXPECT_TRUE(served.Ended(10000)) << "the stop shuts the device already open down";
  gate->LetGo();
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(late.Ended()) << "closed unanswered";
  EXPECT_EQ(servant_->calls, 0);
  close(pair[0]);
}

// Requests a device sent together: the one being served when the stop comes
// is finished, the one still in the connection's buffer is not begun.
TEST_F(UsbServer, ARequestStillBufferedWhenTheStopComesIsNotServed) {
  std::promise<void> entered;
  std::promise<void> go_on;
  std::shared_future<void> going_on = go_on.get_future().share();
  servant_->during_call = [&entered, going_on, first = true]() mutable {
    if (!std::exchange(first, false)) return;
    entered.set_value();
    going_on.wait_for(std::chrono::seconds(10));
  };
  RawEnd device(ends_[0]);
  device.Send(server_wire::Cat({AddRequest(UsbKey()), AddRequest(UsbKey())}));
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::future<void> stopped = std::async(std::launch::async, [this] { server_->stop(); });
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return server_->status() == _Cindral_Transport_RPC_Server::kStopped; }, std::chrono::seconds(10)));
  go_on.set_value();
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(servant_->calls, 1);
}

// The servant's thread is one the loop waits for as it ends (the loop
// serves a request to its end): a stop from there only asks.
TEST_F(UsbServer, AServantThatStopsItsServerIsNotHeldByTheStop) {
  std::future<void> stopped = servant_stop::StopDuringTheNextCall(*servant_, *server_);
  RawEnd device(ends_[0]);
  device.Send(AddRequest(UsbKey()));
  servant_stop::ExpectTheStopReturned(stopped);
  EXPECT_TRUE(test_support::WaitUntil([&] { return usb_device_descriptor(handle_) == -1; }, std::chrono::seconds(10)))
      << "the loop ends, and its device goes with it";
}

TEST_F(UsbServer, RequestsAlreadyReceivedAreServedBeforeTheLoopWaits) {
  RawEnd device(ends_[0]);
  // The second is in the connection's buffer when the first is read: the
  // device file has nothing more to say about it.
  device.Send(server_wire::Cat({AddRequest(UsbKey()), AddRequest(UsbKey())}));
  EXPECT_EQ(device.Read(2 * server_wire::kAddReply.size()),
            server_wire::Cat({server_wire::kAddReply, server_wire::kAddReply}));
}

TEST_F(UsbServer, HostileRequestsCloseTheirDeviceAndOthersAreStillServed) {
  server_wire::Message huge;
  huge.octets(server_wire::Chars("GIOP")).octets({1, 0, 1, 0}).octets(server_wire::Le(0x7FFFFFFF));
  struct Row {
    const char* name;
    server_wire::Bytes bytes;
    bool half_close;  // the peer stops sending after them
  } rows[] = {
      {"a header cut short", {'G', 'I', 'O', 'P', 1, 0, 1}, true},
      {"a stated size past the cap", huge.bytes, false},
      {"a raw key", AddRequest({9, 9, 9}), false},
      {"the key of another transport",
       AddRequest(server_wire::Key("IIOP1.0", _VEK_ORB::instance_id().c_str(), "calc")), false},
  };
  RawEnd bystander(ends_[0]);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int pair[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    UsbIOP::DeviceAddress address = address_;
    address.identity.third = _Cindral_String("hostile");
    const int32_t handle = usb_device_enter(std::make_unique<SocketEnd>(pair[1]), address);
    ASSERT_NE(handle, -1);
    ASSERT_TRUE(server_->add_device(handle, address));
    RawEnd hostile(pair[0]);
    hostile.Send(row.bytes);
    if (row.half_close) hostile.StopSending();
    EXPECT_TRUE(hostile.Ended()) << "a clear refusal: the device is closed, no reply";
    bystander.Send(AddRequest(UsbKey()));
    EXPECT_EQ(bystander.Read(server_wire::kAddReply.size()), server_wire::kAddReply) << "the other device is still served";
    close(pair[0]);
  }
  EXPECT_EQ(servant_->calls, 4) << "only the bystander's calls";
}

// A device that asks for a Reply larger than its link holds and stops
// reading: the Reply's write waits on it. Stop neither waits that out nor
// returns while the loop is still in, so the server may be destroyed
// right after it.
TEST_F(UsbServer, StopWaitsForTheLoopButNotForAReplyStuckOnADeviceThatStopsReading) {
  constexpr uint32_t kTransferBoundMs = 12000;  // far longer than a stop may take
  qzSetTimeoutMs(qzTimeout::DeviceRead, kTransferBoundMs);
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  RawEnd device(pair[0]);
  UsbIOP::DeviceAddress address = address_;
  address.identity.third = _Cindral_String("stuck");
  UsbIOP_Transport::Server server(address.identity);
  const int32_t handle = usb_device_enter(std::make_unique<SocketEnd>(pair[1]), address);
  ASSERT_NE(handle, -1);
  ASSERT_TRUE(server.add_device(handle, address));
  const LoopOnItsThread loop(server);
  // Far more than a socket pair holds.
  device.Send(server_wire::Request(5, true, "fill", UsbKey()).ulong(4 << 20).bytes);
  ASSERT_FALSE(device.Silent(5000)) << "the Reply has begun";
  ExpectStopEndsTheLoopBeforeTheReplysBound(loop, std::chrono::milliseconds(kTransferBoundMs));
  close(pair[0]);  // lets a loop still in go
}

TEST_F(UsbServer, AtMostSixtyFourDevicesAreServed) {
  UsbIOP::DeviceAddress absent = address_;
  absent.identity.third = _Cindral_String("absent");
  for (size_t served = 1; served < UsbIOP_Transport::Server::kMaxHandles; ++served)
    ASSERT_TRUE(server_->add_device(absent)) << served;  // never opens: nothing discovered it
  EXPECT_FALSE(server_->add_device(absent)) << "a 65th by address";
  int pair[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const int32_t handle = usb_device_enter(std::make_unique<SocketEnd>(pair[1]), address_);
  ASSERT_NE(handle, -1);
  EXPECT_FALSE(server_->add_device(handle, address_)) << "a 65th by handle";
  EXPECT_EQ(usb_device_descriptor(handle), -1) << "the handle refused is closed";
  close(pair[0]);
  RawEnd device(ends_[0]);
  device.Send(AddRequest(UsbKey()));
  EXPECT_EQ(device.Read(server_wire::kAddReply.size()), server_wire::kAddReply) << "the first is still served";
}

}  // namespace
