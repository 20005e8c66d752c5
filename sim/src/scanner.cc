/*
 * Runs the simulated scanner's threads and keeps what they share. start() opens either one USB
 * socket or a bootstrap and a service port, builds the service, then starts a listener thread for
 * each socket, and each accepted connection gets a worker thread. Workers report back through
 * Core: arrived() picks the faults for a request, and record() and count_request() feed the
 * counters that the wait_for_ methods sleep on. stop() undoes it in order: wake the threads, join
 * them, then close the descriptors and remove the socket path.
 */
#include "sim/scanner.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "scanner_core.h"

namespace sim {

// --- Core ---

Ior Scanner::Core::make_ior(ObjectKind object) const {
  if (config.usb) return MakeUsbIor(ObjectTypeId(object), config.usb_identity, config.key_a, ObjectName(object));
  return MakeIor(ObjectTypeId(object), config.host, service_port, config.key_a,
                 ObjectName(object));
}

// Whatever the fault leaves empty or zero falls back to this scanner: with only a port of 9000
// set, the reference keeps the asked name and the configured host. A name that matches no object
// still goes into the key, but with an empty type id.
Ior Scanner::Core::forward_ior(const fault::LocationForward& f, const std::string& asked) const {
  const std::string name = f.object.empty() ? asked : f.object;
  const auto kind = ObjectFromName(name);
  return MakeIor(kind ? ObjectTypeId(*kind) : std::string_view(),
                 f.host.empty() ? config.host : f.host, f.port == 0 ? service_port : f.port,
                 config.key_a, name);
}

// The order is device, scan, scan2; the last is the fallback and is returned without testing that
// it is offered.
ObjectKind Scanner::Core::bootstrap_object() const {
  const Interfaces& i = config.interfaces;
  if (i.device) return ObjectKind::kDevice;
  return i.scan ? ObjectKind::kScan : ObjectKind::kScan2;
}

std::string Scanner::Core::bootstrap_text() const {
  return IorToText(make_ior(bootstrap_object()), config.order);
}

void Scanner::Core::count_request() {
  // A waiter registers under the mutex before it tests the count: it either
  // sees this request counted or is seen here, and then it is woken.
  ++requests_received;
  if (request_waiters.load() == 0) return;
  std::lock_guard lock(mutex);
  changed.notify_all();
}

Scanner::Core::Arrival Scanner::Core::arrived(std::string_view operation) {
  Arrival a;
  // With no faults, nothing left to keep and no observer, the request is only counted, so the
  // common case stays off the mutex.
  if (!scripted.load() && !keeping.load() && !config.on_request) {
    count_request();
    return a;
  }
  std::unique_lock lock(mutex);
  for (size_t i = 0; i < faults.size(); ++i) {
    const Fault& f = faults[i];
    if (!f.operation.empty() && f.operation != operation) continue;
    // The count goes up for each request that matches the fault's operation, whether or not the
    // fault then fires. With occurrence 2 the first match gives n = 1 and passes, the second
    // fires, the third passes again; occurrence 0 fires on each match.
    const uint32_t n = ++fault_hits[i];
    if (f.occurrence == 0 || f.occurrence == n) a.faults.push_back(f.action);
  }
  a.record = config.on_request || requests.size() < config.kept_requests;
  // count_request() may lock this same mutex, which is not recursive, so holding it here would
  // deadlock.
  lock.unlock();
  if (!a.record) count_request();
  return a;
}

BootstrapScript Scanner::Core::bootstrap_script() const {
  std::lock_guard lock(mutex);
  return script;
}

void Scanner::Core::record(RecordedRequest request) {
  // Called without the mutex, so the observer may use the Scanner methods that lock it. Each
  // connection has its own thread, so calls can overlap.
  if (config.on_request) config.on_request(request);
  {
    std::lock_guard lock(mutex);
    // Tested again because several connections can pass the test in arrived() before any of them
    // stores its request; this keeps the list within kept_requests.
    if (requests.size() < config.kept_requests) requests.push_back(std::move(request));
    if (requests.size() >= config.kept_requests) keeping = false;
  }
  // Counted only after the request is stored, so a thread woken by wait_for_requests() finds it in
  // requests().
  count_request();
}

void Scanner::Core::record_bootstrap(std::vector<uint8_t> octets) {
  std::lock_guard lock(mutex);
  bootstraps.push_back(std::move(octets));
  changed.notify_all();
}

size_t Scanner::Core::next_connection() {
  std::lock_guard lock(mutex);
  return ++connections;
}

void Scanner::Core::connection_ended(bool reset) {
  std::lock_guard lock(mutex);
  if (reset) ++resets;
  ++ended;
  changed.notify_all();
}

void Scanner::Core::spawn(int fd, std::function<void(net::Link&)> serve) {
  std::lock_guard lock(workers_mutex);
  std::erase_if(workers, [](Worker& w) {
    // `done` is set as the thread's last step, after its link is destroyed, so the join below
    // hardly waits and a busy worker never holds up the accept loop.
    if (!*w.done) return false;
    w.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread t([this, fd, serve = std::move(serve), done] {
    {
      net::Link link(fd, stop_fd, links);
      serve(link);
    }
    *done = true;
  });
  workers.push_back({std::move(t), std::move(done)});
}

void Scanner::Core::join_all() {
  // Listeners go first: they are the ones that call spawn(), so once they are joined no worker can
  // be added behind the loop below.
  for (std::thread& t : listeners) {
    if (t.joinable()) t.join();
  }
  std::lock_guard lock(workers_mutex);
  for (Worker& w : workers) w.thread.join();
  workers.clear();
}

// --- Scanner ---

namespace {

enum class Listener { kBootstrap, kService, kUsb };

void AcceptLoop(Scanner::Core& core, int listen_fd, Listener kind) {
  for (;;) {
    const int fd = net::Accept(listen_fd, core.stop_fd);
    if (fd < 0) return;
    if (kind == Listener::kUsb) {
      core.spawn(fd, [&core](net::Link& link) { ServeUsbConnection(link, core); });
    } else if (kind == Listener::kService) {
      // Numbered on the listener thread, before the worker exists, so `connections` is never
      // behind `ended`. The first index is 1.
      const size_t index = core.next_connection();
      core.spawn(fd, [&core, index](net::Link& link) { ServeConnection(link, index, core); });
    } else {
      core.spawn(fd, [&core](net::Link& link) { ServeBootstrap(link, core); });
    }
  }
}

// The USB device path: the one configured, or "usb" in a private folder.
int ListenUsb(Scanner::Core& c, std::string& why) {
  c.usb_socket = c.config.usb_path;
  if (c.usb_socket.empty()) {
    std::string folder = (std::filesystem::temp_directory_path() / "scansim-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `folder` holds the real path
    // afterwards.
    if (mkdtemp(folder.data()) == nullptr) {  // mode 0700
      why = "cannot make a private folder: " + folder;
      return -1;
    }
    c.usb_folder = folder;
    c.usb_socket = folder + "/usb";
  }
  const int fd = net::ListenUnix(c.usb_socket, why);
  // stop() unlinks whatever path is left here. The folder name stays set, so a folder made above
  // is still removed.
  if (fd < 0) c.usb_socket.clear();  // not ours to remove
  return fd;
}

}  // namespace

Scanner::Scanner(Config config) : core_(std::make_unique<Core>(std::move(config))) {
  core_->faults = core_->config.faults;
  core_->fault_hits.assign(core_->faults.size(), 0);
  core_->scripted = !core_->faults.empty();
  core_->keeping = core_->config.kept_requests > 0;
  core_->script = core_->config.bootstrap;
}

Scanner::~Scanner() { stop(); }

bool Scanner::start(std::string* error) {
  Core& c = *core_;
  // stop_fd doubles as the running mark: a second start() changes nothing and reports success.
  if (c.stop_fd >= 0) return true;
  std::string why;
  c.stop_fd = eventfd(0, EFD_CLOEXEC);
  c.links.reopen();
  if (c.stop_fd < 0) why = "eventfd failed";
  if (why.empty() && c.config.usb) {
    c.listen_fds[0] = ListenUsb(c, why);
  } else if (why.empty()) {
    c.listen_fds[0] = net::Listen(c.config.host, c.config.bootstrap_port, c.bootstrap_port, why);
    if (c.listen_fds[0] >= 0)
      c.listen_fds[1] = net::Listen(c.config.host, c.config.service_port, c.service_port, why);
  }
  // The service port is opened only after the bootstrap port succeeded, so testing the last
  // descriptor covers both.
  if (c.listen_fds[c.config.usb ? 0 : 1] < 0) {
    if (error) *error = why;
    stop();
    return false;
  }
  // Built after the ports are known, since references carry service_port, and before the
  // listeners, whose workers use the service without a null test.
  c.service = std::make_unique<ScanService>(c.config.device, c.config.interfaces,
                                            [&c](ObjectKind k) { return c.make_ior(k); });
  if (c.config.usb) {
    c.listeners[0] = std::thread(AcceptLoop, std::ref(c), c.listen_fds[0], Listener::kUsb);
    return true;
  }
  c.listeners[0] = std::thread(AcceptLoop, std::ref(c), c.listen_fds[0], Listener::kBootstrap);
  c.listeners[1] = std::thread(AcceptLoop, std::ref(c), c.listen_fds[1], Listener::kService);
  return true;
}

void Scanner::stop() {
  Core& c = *core_;
  if (c.stop_fd < 0) return;
  // Every bounded wait and every accept polls this event: once set, all of
  // them return. A receive without a bound wakes as its connection is shut down.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(c.stop_fd, &one, sizeof one);
  c.links.shut_all();
  // Descriptors are closed only after the join; closed earlier, their numbers could be reused
  // while a thread still polls them.
  c.join_all();
  for (int& fd : c.listen_fds) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  close(c.stop_fd);
  c.stop_fd = -1;
  // The socket goes before its folder, as rmdir removes only an empty one.
  if (!c.usb_socket.empty()) unlink(c.usb_socket.c_str());
  if (!c.usb_folder.empty()) rmdir(c.usb_folder.c_str());
  c.usb_socket.clear();
  c.usb_folder.clear();
}

uint16_t Scanner::bootstrap_port() const { return core_->bootstrap_port; }
uint16_t Scanner::service_port() const { return core_->service_port; }
std::string Scanner::usb_path() const { return core_->usb_socket; }

std::string Scanner::ior_text() const { return core_->bootstrap_text(); }

Ior Scanner::object_ior(const std::string& object) const {
  const auto kind = ObjectFromName(object);
  return kind ? core_->make_ior(*kind) : Ior{};
}

std::vector<RecordedRequest> Scanner::requests() const {
  std::lock_guard lock(core_->mutex);
  return core_->requests;
}

std::vector<std::vector<uint8_t>> Scanner::bootstrap_requests() const {
  std::lock_guard lock(core_->mutex);
  return core_->bootstraps;
}

size_t Scanner::service_connections() const {
  std::lock_guard lock(core_->mutex);
  return core_->connections;
}

size_t Scanner::service_resets() const {
  std::lock_guard lock(core_->mutex);
  return core_->resets;
}

// `count` is a total since the scanner was built, not since this call: with 5 already received,
// waiting for 5 returns at once.
bool Scanner::wait_for_requests(size_t count, int timeout_ms) const {
  std::unique_lock lock(core_->mutex);
  ++core_->request_waiters;
  const bool got = core_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                           [&] { return core_->requests_received >= count; });
  --core_->request_waiters;
  return got;
}

// Also true at once when no connection was ever accepted, as 0 >= 0.
bool Scanner::wait_for_connections_ended(int timeout_ms) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return core_->ended >= core_->connections; });
}

bool Scanner::wait_for_bootstrap_requests(size_t count, int timeout_ms) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                 [&] { return core_->bootstraps.size() >= count; });
}

void Scanner::set_faults(std::vector<Fault> faults) {
  std::lock_guard lock(core_->mutex);
  // Hits start again from zero, so an occurrence counts from this call on. The size is read before
  // the move below empties `faults`.
  core_->fault_hits.assign(faults.size(), 0);
  core_->faults = std::move(faults);
  core_->scripted = !core_->faults.empty();
}

void Scanner::change_device(const std::function<void(DeviceProfile&)>& change) {
  // Before the first start() there is no service and the change is dropped. A restart builds the
  // service from the configured profile again, without earlier changes.
  if (core_->service) core_->service->change_device(change);
}

void Scanner::set_bootstrap_script(BootstrapScript script) {
  std::lock_guard lock(core_->mutex);
  core_->script = std::move(script);
}

}  // namespace sim
