// Two-way calls through the broker, each next to a raw-socket ping-pong of
// the same sizes on the same kind of socket, measured in the same run:
// - _is_a against the simulated scanner, over TCP on loopback and over the
//   scanner's USB device (a Unix-domain socket): microseconds per round trip
//   and the ratio raw / broker (1.0: as fast as the bare sockets);
// - replies of 100 B to 1 MiB from a minimal responder over TCP: throughput
//   and the ratio broker / raw;
// - 1 to 8 threads sharing one TCP connection: calls per second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cindral/arg_list.h"
#include "cindral/idl_types.h"
#include "cindral/request.h"
#include "cindral/string.h"
#include "cindral/type_ref.h"
#include "cindral/vek_env.h"
#include "cindral/vek_orb.h"
#include "hand_written_peer.h"
#include "iiop/bootstrap.h"
#include "usb/bootstrap.h"
#include "loopback_port.h"
#include "sim/ior.h"
#include "sim/scanner.h"
#include "wire_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// The reply to _is_a: header, no contexts, id, status, one boolean.
constexpr size_t kReplySize = 12 + 4 + 4 + 4 + 1;

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool ReceiveAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// A peer that answers every `request` octets with `reply` octets, on TCP
// loopback or on a Unix-domain socket pair.
class PingPong {
 public:
  PingPong(size_t request, size_t reply, bool unix_socket)
      : request_(request), reply_(reply), out_(request, 0xA5), in_(reply) {
    if (unix_socket) {
      int pair[2] = {-1, -1};
      socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
      client_ = pair[0];
      server_ = pair[1];
      start_peer();
      return;
    }
    uint16_t port = 0;
    listener_ = ListenOnLoopback(&port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    server_ = accept(listener_, nullptr, nullptr);
    const int on = 1;
    setsockopt(server_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // as the scanner's
    start_peer();
  }
  void start_peer() {
    peer_ = std::thread([this] {
      std::vector<uint8_t> in(request_), out(reply_, 0x5A);
      while (ReceiveAll(server_, in.data(), in.size()) && SendAll(server_, out.data(), out.size())) {
      }
    });
  }
  ~PingPong() {
    shutdown(client_, SHUT_RDWR);
    peer_.join();
    close(client_);
    close(server_);
    if (listener_ >= 0) close(listener_);
  }
  // The buffers are made once, as the broker's reply string is kept from
  // call to call: the round trip pays for no allocation.
  bool round_trip() { return SendAll(client_, out_.data(), out_.size()) && ReceiveAll(client_, in_.data(), in_.size()); }

 private:
  size_t request_;
  size_t reply_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> in_;
  int listener_ = -1;
  int client_ = -1;
  int server_ = -1;
  std::thread peer_;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The device's reference over TCP (0) or over its USB device (1).
_VEK_Object Bootstrap(const sim::Scanner& scanner, bool usb, _VEK_Environment& env) {
  _VEK_Object device;
  if (usb) {
    UsbIOP::GetObjectReference(scanner.usb_path().c_str(), device, &env);
  } else {
    setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(scanner.bootstrap_port()).c_str(), 1);
    IIOP::GetObjectReference("127.0.0.1", device, &env);
  }
  return device;
}

// The broker, started once for every benchmark.
void InitBroker() {
  static const bool started = [] {
    int32_t count = 0;
    _VEK_ORB::init(&count, nullptr);
    return true;
  }();
  (void)started;
}

void BM_TwoWayCall(benchmark::State& state) {
  const bool usb = state.range(0) == 1;
  InitBroker();
  sim::Config config;
  config.usb = usb;
  config.kept_requests = 1;  // the first call's, for its size
  sim::Scanner scanner(config);
  if (!scanner.start()) {
    state.SkipWithError("the simulated scanner did not start");
    return;
  }
  _VEK_Environment env;
  _VEK_Object device = Bootstrap(scanner, usb, env);
  _Cindral_IDL_ObjrefType interface(_Cindral_String("IDL:Device:1.0"), _Cindral_String(""), 0);
  const _Cindral_TypeRef type(&interface);
  if (device.is_null() || device._is_a(type, env.call_info()) != 1) {
    state.SkipWithError("the first call failed");
    return;
  }
  // The raw peer exchanges exactly the octets the call did.
  const size_t request_size = scanner.requests().front().message.size();
  PingPong raw(request_size, kReplySize, usb);

  double broker = 0, bare = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int32_t answer = device._is_a(type, env.call_info());
    const auto t1 = Clock::now();
    const bool echoed = raw.round_trip();
    const auto t2 = Clock::now();
    if (answer != 1 || !echoed) {
      state.SkipWithError("a round trip failed");
      return;
    }
    broker += Seconds(t1 - t0);
    bare += Seconds(t2 - t1);
  }
  const double calls = double(state.iterations());
  state.counters["broker_us"] = broker / calls * 1e6;
  state.counters["raw_us"] = bare / calls * 1e6;
  state.counters["ratio"] = bare / broker;
  state.SetLabel(std::string(usb ? "USB" : "TCP") + ", _is_a, " + std::to_string(request_size) + " octets out, " + std::to_string(kReplySize) + " in");
}

BENCHMARK(BM_TwoWayCall)->Arg(0)->Arg(1)->ArgName("usb")->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A responder that answers every Request on one connection at once with a
// Reply of stated size whose body is a string of `size` characters.
wire::Bytes SizedReply(uint32_t id, uint32_t size) {
  using namespace wire;
  const Bytes body = Cat({Le(0), Le(id), Le(0), Le(size), Bytes(size, 'x')});
  return Cat({Chars("GIOP"), {1, 0, 1, 1}, Le(uint32_t(body.size())), body});
}

// The reply is built once; each answer only puts the request id in place,
// so the row measures the broker, not the building of a 1 MiB reply.
HandWrittenPeer::Serve Responder(uint32_t size) {
  return [size](HandWrittenPeer& peer) {
    const int fd = peer.Accept();
    if (fd < 0) return;
    wire::Bytes reply = SizedReply(0, size);
    for (;;) {
      const std::vector<HandWrittenPeer::Request> got = peer.ReadRequests(fd, 1, 1 << 30);
      if (got.empty()) break;
      const wire::Bytes id = wire::Le(got[0].id);
      std::copy(id.begin(), id.end(), reply.begin() + 16);
      if (!peer.Send(fd, reply)) break;
    }
    close(fd);
  };
}

_VEK_Object ResponderReference(uint16_t port) {
  const std::string text = sim::IorToText(sim::MakeIor("IDL:Bench:1.0", "127.0.0.1", port, "bench", "Fetch"));
  _VEK_Environment env;
  return _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
}

// "Fetch": no arguments, a string result.
bool Fetch(const _VEK_Object& target, _Cindral_String& into) {
  _VEK_Environment env;
  _VEK_EmptyArgList args;
  args.result_element().set_value(CINDRAL_ARG_OUT, _Cindral_ValueHolder::from_object(&into), CINDRAL_BORROW);
  static const _Cindral_String operation("Fetch");
  _VEK_Request request(&target, &operation, &args, &env);
  return request.invoke() && !env.has_exception();
}

// The bootstrap reaches 127.0.0.1 once, so references to it may be bound.
bool ReachLoopback() {
  static const bool reached = [] {
    InitBroker();
    sim::Scanner scanner;
    if (!scanner.start()) return false;
    setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(scanner.bootstrap_port()).c_str(), 1);
    _VEK_Environment env;
    _VEK_Object device;
    IIOP::GetObjectReference("127.0.0.1", device, &env);
    return !device.is_null();
  }();
  return reached;
}

void BM_ReplySize(benchmark::State& state) {
  if (!ReachLoopback()) {
    state.SkipWithError("the bootstrap failed");
    return;
  }
  const uint32_t size = uint32_t(state.range(0));
  HandWrittenPeer peer{Responder(size)};
  _Cindral_String text;
  double broker = 0, bare = 0;
  {
    const _VEK_Object target = ResponderReference(peer.port());
    if (!Fetch(target, text) || uint32_t(text.length()) != size) {
      state.SkipWithError("the first call failed");
      return;
    }
    PingPong raw(64, SizedReply(0, size).size(), false);
    for (auto _ : state) {
      const auto t0 = Clock::now();
      const bool fetched = Fetch(target, text);
      const auto t1 = Clock::now();
      const bool echoed = raw.round_trip();
      const auto t2 = Clock::now();
      if (!fetched || !echoed) {
        state.SkipWithError("a round trip failed");
        return;
      }
      broker += Seconds(t1 - t0);
      bare += Seconds(t2 - t1);
    }
  }
  const double calls = double(state.iterations());
  state.counters["broker_MBps"] = double(size) * calls / broker / 1e6;
  state.counters["raw_MBps"] = double(size) * calls / bare / 1e6;
  state.counters["ratio"] = bare / broker;
}

BENCHMARK(BM_ReplySize)->Arg(100)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// Threads sharing one connection to the simulated scanner, each making
// _is_a calls: calls per second over all of them.
void BM_SharedConnection(benchmark::State& state) {
  if (!ReachLoopback()) {
    state.SkipWithError("the bootstrap failed");
    return;
  }
  static sim::Scanner* scanner = [] {
    sim::Config config;
    config.kept_requests = 0;
    auto* made = new sim::Scanner(config);
    return made->start() ? made : nullptr;
  }();
  if (scanner == nullptr) {
    state.SkipWithError("the simulated scanner did not start");
    return;
  }
  static const _VEK_Object device = [] {
    const std::string text = sim::IorToText(scanner->object_ior("Device"));
    _VEK_Environment env;
    return _VEK_ORB::string_to_object(text.c_str(), int32_t(text.size()), &env);
  }();
  _Cindral_IDL_ObjrefType interface(_Cindral_String("IDL:Device:1.0"), _Cindral_String(""), 0);
  const _Cindral_TypeRef type(&interface);
  _VEK_Environment env;
  for (auto _ : state) {
    _VEK_Object copy = device;
    if (copy._is_a(type, env.call_info()) != 1) {
      state.SkipWithError("a call failed");
      return;
    }
  }
  state.counters["calls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SharedConnection)->ThreadRange(1, 8)->UseRealTime()->MinTime(0.5);


}  // namespace

BENCHMARK_MAIN();
