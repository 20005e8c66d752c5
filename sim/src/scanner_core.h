// What the scanner's threads share: the configuration, the service, the
// record of requests and the fault script.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "scan_service.h"
#include "sim/scanner.h"
#include "socket_io.h"

namespace sim {

struct Scanner::Core {
  explicit Core(Config c) : config(std::move(c)) {}

  Ior make_ior(ObjectKind object) const;
  Ior forward_ior(const fault::LocationForward& f, const std::string& asked) const;
  ObjectKind bootstrap_object() const;
  // What the bootstrap answers: the text of the first object's reference.
  std::string bootstrap_text() const;

  struct Arrival {
    std::vector<fault::Action> faults;  // the faults that hit the request
    bool record = false;  // to be recorded in full: record() counts it
  };
  // A request has arrived: the faults that hit it (each one's count goes
  // up). It is counted here unless it is to be recorded in full (kept, or
  // seen by the configured observer); then record() counts it. Without a
  // fault script and with nothing more to keep, it takes no lock.
  Arrival arrived(std::string_view operation);
  BootstrapScript bootstrap_script() const;
  void record(RecordedRequest request);
  void record_bootstrap(std::vector<uint8_t> octets);
  size_t next_connection();
  // A service connection has ended (`reset`: the host reset it) and the
  // scanner has let go of what it held.
  void connection_ended(bool reset);

  // Runs `serve` on a thread of its own with the connection; finished
  // threads are joined as new ones come.
  void spawn(int fd, std::function<void(net::Link&)> serve);
  void join_all();

  const Config config;
  int stop_fd = -1;
  uint16_t bootstrap_port = 0;
  uint16_t service_port = 0;
  std::unique_ptr<ScanService> service;
  std::string usb_socket;  // the USB device path
  std::string usb_folder;  // the private folder made for it, removed at stop

  int listen_fds[2] = {-1, -1};
  std::thread listeners[2];

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex workers_mutex;
  std::vector<Worker> workers;
  net::Links links;  // every worker's connection

  // Set with what they tell of, under the mutex; read without it.
  std::atomic<bool> scripted{false};  // there are faults
  std::atomic<bool> keeping{true};    // requests are still kept
  // Requests received, kept or only counted. Counting without the mutex
  // wakes the waiters (counted under the mutex) through it.
  std::atomic<size_t> requests_received{0};
  mutable std::atomic<int> request_waiters{0};
  void count_request();

  mutable std::mutex mutex;  // guards everything below
  mutable std::condition_variable changed;
  std::vector<RecordedRequest> requests;
  std::vector<std::vector<uint8_t>> bootstraps;
  std::vector<Fault> faults;
  std::vector<uint32_t> fault_hits;
  BootstrapScript script;
  size_t connections = 0;
  size_t resets = 0;  // service connections the host reset
  size_t ended = 0;   // service connections ended and let go of
};

// One GIOP connection of the scan service, until it ends or the scanner
// stops.
void ServeConnection(net::Link& link, size_t index, Scanner::Core& core);
// One bootstrap exchange.
void ServeBootstrap(net::Link& link, Scanner::Core& core);
// The bootstrap's answer to the octets of its request.
void AnswerBootstrap(net::Link& link, Scanner::Core& core, const std::vector<uint8_t>& request);
// One connection of a USB scanner: its first message decides.
void ServeUsbConnection(net::Link& link, Scanner::Core& core);

}  // namespace sim
