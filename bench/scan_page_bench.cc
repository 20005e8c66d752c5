// Whole A4 pages at 600 dpi in colour, scanned from the simulated scanner
// through libscanlink.so's exports as a host scans them, each against the
// same work without the scan path, in the same run:
//   BM_ScanJpegPage  the JPEG page against decoding the same file from memory
//                    with the transforms the page's Image opens: `ratio` is
//                    scan time / decode time (target: at most 1.10),
//                    `cpu_ratio` the same in this thread's processor time,
//                    `turbo_ratio` scan time / libjpeg-turbo's time to RGB.
//   BM_ScanRawPage   the raw page against copying the same octets through a
//                    plain loopback TCP socket: `ratio` is scan throughput /
//                    copy throughput (target: at least 0.5), `cpu_ratio` the
//                    reading thread's processor time for the copy / for the
//                    scan, `scan_cpu_ms` and `copy_cpu_ms` those times a page.
// Both scans report `faults_per_page`, the page faults of the thread that
// reads the page, from StartScan's return to the page's end.
//   BM_ScanhostPeakMemory  scanhost scanning each page into /dev/null in a
//                    process of its own: `peak_MiB` is its peak resident
//                    memory (target: under 64 MiB, the page kept in bands).
// A scan is timed from StartScan's return to the page's last line: StartScan
// itself waits the one second the broker pauses after the one-way StartPage,
// whatever the page. `page_ratio` counts from setting the scan up, pause
// included. The simulator makes each page once, before timing starts, and
// pushes it from a thread of this process; the scan reads it 64 lines at a
// time, as scanhost does.
//
// The machine is usually shared: repeat the run and take the median ratio.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <list>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scanlink/interfaces.h"
#include "scanlink/results.h"
#include "scanlink/values.h"
#include "sim/page_source.h"
#include "sim/scanner.h"
#include "support/jpeg_support.h"
#include "temp_folder.h"

extern char** environ;

namespace {

constexpr char kDeviceName[] = "bench";
constexpr char16_t kWideDeviceName[] = u"bench";
// A4 in the host's 1/300 inch units, truncated as scanhost truncates 210 x 297 mm.
constexpr uint32_t kA4Width = 2480, kA4Length = 3507;
constexpr uint16_t kDpi = 600;
constexpr uint32_t kReadLines = 64;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The calling thread's processor time: on a loaded machine the wall-clock
// figures also hold the waits for the simulator's thread to be scheduled.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The calling thread's page faults so far.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Runs `args` with standard output and error thrown away; its exit status
// and peak resident memory in KiB, or nullopt when it did not run.
struct ChildRun {
  int status = -1;
  long peak_kib = 0;
};
std::optional<ChildRun> RunQuietly(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  return ChildRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

bool Transfer(ssize_t (*io)(int, void*, size_t), int fd, void* data, size_t size) {
  for (size_t at = 0; at < size;) {
    const ssize_t n = io(fd, static_cast<char*>(data) + at, size - at);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}
ssize_t ReadSome(int fd, void* data, size_t size) { return read(fd, data, size); }
ssize_t WriteSome(int fd, void* data, size_t size) { return write(fd, data, size); }

// Starts programs from a small process forked before anything else: the
// kernel counts a new program's peak resident memory from that of the
// process that started it, and this one holds whole pages.
class Spawner {
 public:
  Spawner() {
    int requests[2], answers[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(requests[1]);
      close(answers[0]);
      Serve(requests[0], answers[1]);
      _exit(0);
    }
    close(requests[0]);
    close(answers[1]);
    if (pid < 0) {
      close(requests[1]);
      close(answers[0]);
      return;
    }
    pid_ = pid;
    to_ = requests[1];
    from_ = answers[0];
  }
  ~Spawner() {
    if (pid_ <= 0) return;
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
  }

  // Runs `args` with this process's SCANLINK_ settings.
  std::optional<ChildRun> Run(const std::vector<std::string>& args) {
    if (pid_ <= 0) return std::nullopt;
    std::string packed;
    for (char** e = environ; *e != nullptr; ++e)
      if (std::strncmp(*e, "SCANLINK_", 9) == 0) packed += std::string(*e) + '\0';
    packed += '\0';  // the settings end
    for (const std::string& a : args) packed += a + '\0';
    uint32_t size = static_cast<uint32_t>(packed.size());
    Answer answer{};
    if (!Transfer(WriteSome, to_, &size, sizeof size) || !Transfer(WriteSome, to_, packed.data(), size) ||
        !Transfer(ReadSome, from_, &answer, sizeof answer) || !answer.ran)
      return std::nullopt;
    return answer.run;
  }

 private:
  struct Answer {
    bool ran;
    ChildRun run;
  };
  static void Serve(int from, int to) {
    for (;;) {
      uint32_t size = 0;
      if (!Transfer(ReadSome, from, &size, sizeof size)) return;
      std::string packed(size, '\0');
      if (!Transfer(ReadSome, from, packed.data(), size)) return;
      std::vector<std::string> args;
      bool settings = true;
      for (size_t at = 0; at < packed.size();) {
        const size_t end = packed.find('\0', at);
        std::string item = packed.substr(at, end - at);
        at = end + 1;
        if (!settings) {
          args.push_back(std::move(item));
        } else if (item.empty()) {
          settings = false;
        } else {
          putenv(strdup(item.c_str()));  // kept for the process's life, as putenv needs
        }
      }
      const std::optional<ChildRun> run = RunQuietly(args);
      Answer answer{run.has_value(), run.value_or(ChildRun{})};
      if (!Transfer(WriteSome, to, &answer, sizeof answer)) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

Spawner* spawner = nullptr;

// The simulator's data channel with each kind of page made once: a page whose
// ticket matches one made before is pushed again, from a copy taken ahead of
// time when the benchmark armed one, so that neither making the page nor
// copying it falls into the timed scan.
class PreparedPages {
 public:
  struct Page {
    sim::StartedPage started;
    sim::PagePush push;
  };

  sim::PagePush Push(const sim::StartedPage& started) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (Slot& slot : slots_) {
      if (!Same(slot.page.started, started)) continue;
      if (slot.armed) {
        sim::PagePush push = std::move(*slot.armed);
        slot.armed.reset();
        return push;
      }
      return slot.page.push;
    }
    slots_.push_back({{started, sim::MakePagePush(script_, started)}, std::nullopt});
    return slots_.back().page.push;
  }

  // The page of that compression made so far, or null.
  const Page* Find(bool jpeg) const {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const Slot& slot : slots_)
      if ((slot.page.started.ticket.compression == sim::kCompressionJpeg) == jpeg) return &slot.page;
    return nullptr;
  }
  // Copies that page's push ahead of its next scan.
  void Arm(const Page* page) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (Slot& slot : slots_)
      if (&slot.page == page) slot.armed = slot.page.push;
  }
  const sim::PageScript& script() const { return script_; }

 private:
  struct Slot {
    Page page;
    std::optional<sim::PagePush> armed;
  };
  static bool Same(const sim::StartedPage& a, const sim::StartedPage& b) {
    const sim::JobBasics &x = a.ticket, &y = b.ticket;
    return a.page == b.page && a.last == b.last && a.cancelled == b.cancelled && x.compression == y.compression &&
           x.colorMode == y.colorMode && x.bitDepth == y.bitDepth && x.xResolution == y.xResolution &&
           x.yResolution == y.yResolution && x.xExtent == y.xExtent && x.yExtent == y.yExtent &&
           x.coordinates == y.coordinates;
  }

  const sim::PageScript script_;
  mutable std::mutex mutex_;
  std::list<Slot> slots_;  // a list: the benchmarks hold pages by address
};

// The simulated scanner registered as the driver's installer registers a
// network device, in a private registry, and libscanlink.so loaded by path.
class Rig {
 public:
  bool Start(std::string& error) {
    if (folder_.path().empty()) return error = "no temporary folder", false;
    setenv("SCANLINK_REGISTRY_DIR", (folder_ / "registry").c_str(), 1);
    setenv("SCANLINK_LOCK_DIR", (folder_ / "locks").c_str(), 1);
    sim::Config config;
    config.page_data = [this](const sim::StartedPage& page) { return pages_.Push(page); };
    scanner_.emplace(std::move(config));
    if (!scanner_->start(&error)) return false;
    port_ = std::to_string(scanner_->bootstrap_port());
    setenv("SCANLINK_BOOTSTRAP_PORT", port_.c_str(), 1);
    const std::optional<ChildRun> added =
        spawner->Run({SCANHOST_PATH, "--add-device", kDeviceName, "--host", "127.0.0.1", "--port", port_});
    if (!added || added->status != 0) return error = "scanhost --add-device failed", false;
    module_ = dlopen(SCANLINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) return error = dlerror(), false;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(dlsym(module_, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    if (get == nullptr || FAILED(get(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
      return error = "no class factory", false;
    const HRESULT made = factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner_object_));
    factory->Release();
    if (FAILED(made) ||
        FAILED(scanner_object_->QueryInterface(IID_ICompression, reinterpret_cast<void**>(&compression_))))
      return error = "no scanner object", false;
    uint32_t code = 0;
    if (FAILED(scanner_object_->OpenScannerSession(const_cast<LPWSTR>(kWideDeviceName), kDevIOTypeNetwork, &session_,
                                                   &code)))
      return error = "OpenScannerSession failed, error " + std::to_string(code), false;
    return true;
  }

  ~Rig() {
    uint32_t code = 0;
    if (session_ != 0) scanner_object_->CloseScannerSession(session_, &code);
    if (compression_ != nullptr) compression_->Release();
    if (scanner_object_ != nullptr) scanner_object_->Release();
    if (module_ != nullptr) dlclose(module_);
    if (scanner_) scanner_->stop();
  }

  // The session is locked only while a benchmark scans in this process:
  // scanhost locks the same device for the memory figure.
  bool Lock() {
    uint32_t code = 0;
    return SUCCEEDED(scanner_object_->LockScanner(session_, kLockTypeProcess, 30000, &code));
  }
  void Unlock() {
    uint32_t code = 0;
    scanner_object_->UnlockScanner(session_, &code);
  }

  // One page through the COM interface, read 64 lines at a time into
  // `buffer`: the octets delivered (0 on a failure, said in `error`), the
  // seconds from setting the scan up to the page's end, and from StartScan's
  // return to the page's end.
  struct PageScan {
    uint64_t octets = 0;
    double whole_s = 0;
    double reads_s = 0;
    double reads_cpu_s = 0;
    long faults = 0;
  };
  PageScan ScanPage(bool jpeg, std::vector<uint8_t>& buffer, std::string& error) {
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t code = 0;
    const auto failed = [&](const char* call) {
      error = std::string(call) + " failed, error " + std::to_string(code);
      return PageScan{};
    };
    if (FAILED(compression_->SetCompressionType(session_, jpeg ? T_COMPRESSION_JPEG : T_COMPRESSION_NONE, &code)))
      return failed("SetCompressionType");
    SCANNER_PARAMETERS p{};
    p.dwWidth = kA4Width;
    p.dwLength = kA4Length;
    p.dwScanMode = COLOR;
    p.byBitsPerChannel = 8;
    p.wXResolution = p.wYResolution = kDpi;
    p.wGreyChannel = T_GREY_NTSC;
    p.wScanMethod = SCAN_METHOD_FLATBED;
    if (FAILED(scanner_object_->SetScannerParameters(session_, &p, &code))) return failed("SetScannerParameters");
    BUFFER_INFO info{};
    if (FAILED(scanner_object_->GetBufferInfo(session_, &p, &info, &code))) return failed("GetBufferInfo");
    buffer.resize(size_t{info.dwBytesPerLine} * kReadLines);
    if (FAILED(scanner_object_->StartScan(session_, &code))) return failed("StartScan");
    const auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = ThreadSeconds();
    const long faults1 = MinorFaults();
    uint64_t total = 0;
    for (;;) {
      uint32_t got = 0;
      const HRESULT read =
          scanner_object_->ReadScanEx(session_, buffer.data(), static_cast<uint32_t>(buffer.size()), &got, &code);
      total += got;
      if (code == TERR_SCANNER_END_OF_PAGE) break;
      if (FAILED(read) || code != TERR_NONE) return failed("ReadScanEx");
    }
    const auto t2 = std::chrono::steady_clock::now();
    const double cpu2 = ThreadSeconds();
    const long faults2 = MinorFaults();
    const uint64_t page = uint64_t{info.dwBytesPerLine} * info.dwPixelHeight;
    if (total != page) {
      error = "the page came short: " + std::to_string(total) + " of " + std::to_string(page) + " octets";
      return PageScan{};
    }
    return {total, Seconds(t2 - t0), Seconds(t2 - t1), cpu2 - cpu1, faults2 - faults1};
  }

  PreparedPages& pages() { return pages_; }

 private:
  test_support::TempFolder folder_{"scan-page-bench"};
  PreparedPages pages_;
  std::optional<sim::Scanner> scanner_;
  std::string port_;
  void* module_ = nullptr;
  IScanner* scanner_object_ = nullptr;
  ICompression* compression_ = nullptr;
  uint32_t session_ = 0;
};

Rig* rig = nullptr;

// A locked session for one benchmark, with one untimed scan first so that the
// simulator has made the page.
class ScanSession {
 public:
  ScanSession(benchmark::State& state, bool jpeg) : state_(state), jpeg_(jpeg) {
    if (!rig->Lock()) {
      state.SkipWithError("LockScanner failed");
      return;
    }
    locked_ = true;
    std::string error;
    if (rig->ScanPage(jpeg, buffer_, error).octets == 0) {
      state.SkipWithError(error.c_str());
      return;
    }
    page_ = rig->pages().Find(jpeg);
    if (page_ == nullptr) state.SkipWithError("the simulator made no such page");
  }
  ~ScanSession() {
    if (locked_) rig->Unlock();
  }
  bool ok() const { return page_ != nullptr; }
  const PreparedPages::Page& page() const { return *page_; }

  // One timed scan; no octets after a failure.
  Rig::PageScan Scan() {
    rig->pages().Arm(page_);
    std::string error;
    const Rig::PageScan scan = rig->ScanPage(jpeg_, buffer_, error);
    if (scan.octets == 0) state_.SkipWithError(error.c_str());
    return scan;
  }

 private:
  benchmark::State& state_;
  const bool jpeg_;
  bool locked_ = false;
  std::vector<uint8_t> buffer_;
  const PreparedPages::Page* page_ = nullptr;
};

// The transforms the page's Image opens for a colour JPEG page.
std::vector<IpXformRecord> JpegChain(const sim::JobBasics& ticket) {
  std::vector<IpXformRecord> records{jpegtest::JpegRecord()};
  if (ticket.colorMode == sim::kColorSycc) {
    IpXformRecord colour{};
    colour.iBuiltin = IP_BUILTIN_COLOR_SPACE;
    colour.aArg[0] = 2;
    records.push_back(colour);
  }
  return records;
}

void BM_ScanJpegPage(benchmark::State& state) {
  ScanSession session(state, true);
  if (!session.ok()) return;
  const sim::StartedPage& started = session.page().started;
  const sim::PageGeometry g = sim::GeometryOf(started.ticket);
  const std::vector<uint8_t> jpeg = sim::PageJpeg(started.ticket, started.page, rig->pages().script().jpeg_quality);
  const std::vector<IpXformRecord> chain = JpegChain(started.ticket);
  const IpTraits traits{static_cast<int32_t>(g.width), 24, 3, kDpi << 16, kDpi << 16, static_cast<int32_t>(g.height), -1, -1};
  std::vector<uint8_t> ours(g.bytes(), 1), turbo(g.bytes(), 1);
  double whole_s = 0, scan_s = 0, decode_s = 0, turbo_s = 0, scan_cpu_s = 0, decode_cpu_s = 0;
  long faults = 0;
  for (auto _ : state) {
    const Rig::PageScan scan = session.Scan();
    if (scan.octets == 0) return;
    const double cpu0 = ThreadSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const size_t decoded = jpegtest::RunPipelineInto(chain, &traits, jpeg, 64 * 1024, ours.data(), ours.size());
    const auto t1 = std::chrono::steady_clock::now();
    decode_cpu_s += ThreadSeconds() - cpu0;
    scan_cpu_s += scan.reads_cpu_s;
    faults += scan.faults;
    const bool turbo_ok = jpegtest::DecodeWithLibjpegInto(jpeg, true, turbo.data(), turbo.size());
    const auto t2 = std::chrono::steady_clock::now();
    if (decoded != scan.octets || !turbo_ok) {
      state.SkipWithError("the decode alone does not give the scanned page's size");
      return;
    }
    whole_s += scan.whole_s;
    scan_s += scan.reads_s;
    decode_s += Seconds(t1 - t0);
    turbo_s += Seconds(t2 - t1);
    state.SetIterationTime(scan.reads_s);
  }
  const double megapixels = double(g.width) * g.height / 1e6 * double(state.iterations());
  state.counters["scan_MPps"] = megapixels / scan_s;
  state.counters["decode_MPps"] = megapixels / decode_s;
  state.counters["ratio"] = scan_s / decode_s;
  state.counters["page_ratio"] = whole_s / decode_s;
  state.counters["cpu_ratio"] = scan_cpu_s / decode_cpu_s;
  state.counters["turbo_ratio"] = scan_s / turbo_s;
  state.counters["jpeg_MiB"] = double(jpeg.size()) / (1 << 20);
  state.counters["faults_per_page"] = double(faults) / double(state.iterations());
  state.SetLabel(chain.size() > 1 ? "scan vs decode + colour mode 2" : "scan vs decode");
}

// A plain loopback TCP connection: one end written from a thread, the other
// read into the host buffer.
class LoopbackCopy {
 public:
  LoopbackCopy() {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener >= 0) close(listener);
      return;
    }
    writer_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (writer_ >= 0 && connect(writer_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      reader_ = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~LoopbackCopy() {
    if (writer_ >= 0) close(writer_);
    if (reader_ >= 0) close(reader_);
  }
  bool ok() const { return reader_ >= 0; }

  // Sends `octets` and reads them back into `buffer`; false when the copy
  // broke. `reader_cpu_s` gets the reading thread's processor time.
  bool Copy(const std::vector<uint8_t>& octets, std::vector<uint8_t>& buffer, double& reader_cpu_s) {
    bool sent = true;
    std::thread sender([&] {
      for (size_t at = 0; at < octets.size();) {
        const ssize_t n = send(writer_, octets.data() + at, octets.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
          sent = false;
          shutdown(writer_, SHUT_WR);
          return;
        }
        at += static_cast<size_t>(n);
      }
    });
    size_t got = 0;
    const double cpu0 = ThreadSeconds();
    while (got < octets.size()) {
      const ssize_t n = recv(reader_, buffer.data(), std::min(buffer.size(), octets.size() - got), 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    reader_cpu_s = ThreadSeconds() - cpu0;
    sender.join();
    return sent && got == octets.size();
  }

 private:
  int writer_ = -1;
  int reader_ = -1;
};

void BM_ScanRawPage(benchmark::State& state) {
  ScanSession session(state, false);
  if (!session.ok()) return;
  LoopbackCopy loopback;
  if (!loopback.ok()) {
    state.SkipWithError("no loopback connection");
    return;
  }
  const std::vector<uint8_t>& octets = session.page().push.octets;
  const sim::PageGeometry g = sim::GeometryOf(session.page().started.ticket);
  std::vector<uint8_t> buffer(size_t{g.bytes_per_line} * kReadLines);
  double whole_s = 0, scan_s = 0, copy_s = 0, scan_cpu_s = 0, copy_cpu_s = 0;
  uint64_t scanned_octets = 0;
  long faults = 0;
  for (auto _ : state) {
    const Rig::PageScan scan = session.Scan();
    if (scan.octets == 0) return;
    const auto t0 = std::chrono::steady_clock::now();
    double copy_cpu = 0;
    const bool copied = loopback.Copy(octets, buffer, copy_cpu);
    const auto t1 = std::chrono::steady_clock::now();
    if (!copied) {
      state.SkipWithError("the loopback copy broke");
      return;
    }
    whole_s += scan.whole_s;
    scan_s += scan.reads_s;
    copy_s += Seconds(t1 - t0);
    scan_cpu_s += scan.reads_cpu_s;
    copy_cpu_s += copy_cpu;
    faults += scan.faults;
    scanned_octets += scan.octets;
    state.SetIterationTime(scan.reads_s);
  }
  const double scan_rate = double(scanned_octets) / scan_s;
  const double copy_rate = double(octets.size()) * double(state.iterations()) / copy_s;
  state.counters["scan_MiBps"] = scan_rate / (1 << 20);
  state.counters["copy_MiBps"] = copy_rate / (1 << 20);
  state.counters["ratio"] = scan_rate / copy_rate;
  state.counters["page_ratio"] = double(scanned_octets) / whole_s / copy_rate;
  // Per octet: the scan's page and the copy's octets are the same size.
  state.counters["cpu_ratio"] = copy_cpu_s / scan_cpu_s;
  state.counters["scan_cpu_ms"] = scan_cpu_s * 1e3 / double(state.iterations());
  state.counters["copy_cpu_ms"] = copy_cpu_s * 1e3 / double(state.iterations());
  state.counters["faults_per_page"] = double(faults) / double(state.iterations());
  state.SetLabel("scan vs loopback copy");
}

void BM_ScanhostPeakMemory(benchmark::State& state) {
  const bool jpeg = state.range(0) != 0;
  long peak_kib = 0;
  for (auto _ : state) {
    const std::optional<ChildRun> run =
        spawner->Run({SCANHOST_PATH, "-d", kDeviceName, "--mode", "Color", "--resolution", std::to_string(kDpi), "-x",
                    "210", "-y", "297", "--compression", jpeg ? "JPEG" : "None", "--format", "pnm", "-o", "/dev/null"});
    if (!run || run->status != 0) {
      state.SkipWithError("scanhost failed");
      return;
    }
    peak_kib = std::max(peak_kib, run->peak_kib);
  }
  state.counters["peak_MiB"] = double(peak_kib) / 1024;
  state.SetLabel(jpeg ? "scanhost, JPEG page" : "scanhost, raw page");
}

BENCHMARK(BM_ScanJpegPage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanRawPage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScanhostPeakMemory)->ArgName("jpeg")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Spawner the_spawner;  // first, while this process is small
  spawner = &the_spawner;
  benchmark::Initialize(&argc, argv);
  Rig the_rig;
  std::string error;
  if (!the_rig.Start(error)) {
    std::fprintf(stderr, "scan_page_bench: %s\n", error.c_str());
    return 1;
  }
  rig = &the_rig;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
