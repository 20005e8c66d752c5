// A host on two threads, as a Cancel button makes one: a worker reads the
// page while another thread of the process (the session's lock is a PROCESS
// lock) stops, unlocks, closes or asks for capabilities; and a stop between
// the sheets of a feeder job. Through libscanlink.so's exports, over the
// network and over USB. The broker's waits are those page_test.cc shortens
// for the whole program (a 4 s device read bound).
#include "page_host.h"
#include "page_scripts.h"
#include "scan_area.h"

#include "scanlink/values.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iterator>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// 0.5 x 0.4 inch (in 1/300 inch): 150 x 120 pixels at 300 dpi.
constexpr uint32_t kWidth = 150, kLength = 120;
constexpr uint32_t kAdfMultipage = 0x4;
// A page of 15 packets of 8 rows that the device takes about 4 s to send,
// so a reader is still inside it when the other thread calls.
constexpr uint32_t kPacketPauseMs = 300;
constexpr auto kIntoThePage = std::chrono::milliseconds(400);

sim::PageScript SlowPage() {
  sim::PageScript s = PacketScript(8);
  s.packet_pause_ms = kPacketPauseMs;
  return s;
}

class HostThreads : public PageLinkTest {
 protected:
  enum class Call : uint8_t { kStop, kUnlock, kClose, kCapabilities };

  // Starts a colour flatbed page of `script`; the pages after it come at once.
  void StartPage(const sim::PageScript& script, BUFFER_INFO* info) {
    uint32_t error = 99;
    device_->SetScript(script);
    ASSERT_EQ(host_->SetUp(kModeColor, 300, false, kWidth, kLength, false, info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    device_->SetScript(PacketScript(8));
  }

  // Reads the page's first 1000 octets with one ReadScanEx.
  void ReadItsBeginning() {
    std::vector<uint8_t> part(1000);
    uint32_t got = 0, error = 99;
    ASSERT_EQ(host_->scanner()->ReadScanEx(host_->handle(), part.data(), 1000, &got, &error), S_OK);
    EXPECT_EQ(got, 1000u);
  }

  // Makes `call` on this thread.
  HRESULT Make(Call call, uint32_t* error) {
    switch (call) {
      case Call::kStop: return host_->StopScan(error);
      case Call::kUnlock: return host_->Unlock(error);
      case Call::kClose: return host_->Close(error);
      case Call::kCapabilities: {
        void* xpa3 = nullptr;
        if (host_->scanner()->QueryInterface(IID_IXPA3, &xpa3) != S_OK) return E_NOINTERFACE;
        auto* xpa = static_cast<IXPA3*>(xpa3);
        // A getter that asks the device each time (this scanner has no film
        // templates): its reply must not be read out of the page's packets.
        XPA3_CAPABILITIES caps{};
        const HRESULT result = xpa->GetXPA3Capabilities(host_->handle(), &caps, error);
        xpa->Release();
        return result;
      }
    }
    return E_UNEXPECTED;
  }

  // After `call`: the session locked again, or a new one opened.
  void LockAgainAfter(Call call) {
    uint32_t error = 99;
    if (call == Call::kUnlock) {
      ASSERT_EQ(host_->Lock(&error), S_OK) << error;
    }
    if (call == Call::kClose) {
      ASSERT_NO_FATAL_FAILURE(Open());
    }
  }

  // Scans one page of the current script and expects it whole: the page the
  // scanner sent last, the first of a job that `jobs` SubmitJobs made.
  void ExpectAWholePage(uint32_t mode, bool feeder, size_t jobs) {
    BUFFER_INFO info{};
    uint32_t error = 99;
    ASSERT_EQ(host_->SetUp(mode, 300, false, kWidth, kLength, feeder, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    EXPECT_EQ(device_->Requests("SubmitJob"), jobs);
    const HostRead read = host_->ReadEx(8 * info.dwBytesPerLine);
    EXPECT_EQ(read.result, S_OK);
    EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
    const SentPage sent = device_->Sent().back();
    ASSERT_TRUE(sent.whole);
    EXPECT_EQ(sent.started.page, 1u);
    EXPECT_EQ(sent.started.ticket.bitDepth, mode == kModeColor ? 24u : 8u);
    EXPECT_EQ(read.bytes, ExpectedLines(sent));
  }
};

// A worker thread reads a page the device sends slowly; 0.4 s into it another
// thread calls. A stop, an unlock and a close end the read at the next
// packet with what was read and the answer of a cancelled page (E_FAIL,
// TERR 16), and the session (or a new one) then scans a page whole. A
// capability getter that asks the device waits for its turn, after the
// read, and leaves the page whole.
TEST_P(HostThreads, ACallFromAnotherThreadDuringAReadIsServedInTurn) {
  struct Row {
    const char* name;
    Call call;
  };
  const Row rows[] = {
      {"stop", Call::kStop},
      {"unlock", Call::kUnlock},
      {"close", Call::kClose},
      {"capability getter", Call::kCapabilities},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Connect());
    BUFFER_INFO info{};
    ASSERT_NO_FATAL_FAILURE(StartPage(SlowPage(), &info));
    const uint32_t page = info.dwBytesPerLine * info.dwPixelHeight;

    // The page in one read, as a host that knows its size asks for it.
    std::future<HostRead> reading =
        std::async(std::launch::async, [&] { return host_->ReadEx(page + info.dwBytesPerLine); });
    std::this_thread::sleep_for(kIntoThePage);
    uint32_t call_error = 99;
    EXPECT_EQ(Make(row.call, &call_error), S_OK);
    EXPECT_EQ(call_error, TERR_NONE);
    const HostRead read = reading.get();

    if (row.call == Call::kCapabilities) {
      EXPECT_EQ(read.result, S_OK);
      EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
      EXPECT_EQ(read.bytes, ExpectedLines(device_->Sent().back()));
    } else {
      EXPECT_EQ(read.result, E_FAIL);
      EXPECT_EQ(read.error, TERR_CANCEL_PRESSED);
      EXPECT_EQ(read.calls, 1);
      EXPECT_LT(read.bytes.size(), page);
      // What was read is the page's beginning.
      const std::vector<uint8_t> sent = ExpectedLines(device_->Sent().back());
      EXPECT_TRUE(std::equal(read.bytes.begin(), read.bytes.end(), sent.begin()));
    }
    ASSERT_NO_FATAL_FAILURE(LockAgainAfter(row.call));
    ASSERT_NO_FATAL_FAILURE(ExpectAWholePage(kModeColor, false, 2));
  }
}

// A device that trickles a packet, a piece every 1.5 s (within the 4 s read
// bound, so it never counts as silent), for 24 s in all. A stop, an unlock or
// a close from another thread ends the read soon after: the packet under way
// is not waited out. What was left of the page cannot be read in step, so
// after a stop the connection is given up (the next call fails at once) and
// unlocking and locking again scans a page whole.
TEST_P(HostThreads, ACallThatEndsThePageEndsATrickledPacketSoon) {
  struct Row {
    const char* name;
    Call call;
  };
  const Row rows[] = {{"stop", Call::kStop}, {"unlock", Call::kUnlock}, {"close", Call::kClose}};
  constexpr uint32_t kPieceMs = 1500, kPieces = 16;
  constexpr auto kTrickle = std::chrono::milliseconds(kPieceMs * kPieces);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Connect());
    sim::PageScript trickle = FaultScript(sim::PageScript::Fault::kTrickle, 8);
    trickle.pause_ms = kPieceMs;
    trickle.trickle_pieces = kPieces;
    BUFFER_INFO info{};
    ASSERT_NO_FATAL_FAILURE(StartPage(trickle, &info));
    const uint32_t page = info.dwBytesPerLine * info.dwPixelHeight;

    std::future<HostRead> reading =
        std::async(std::launch::async, [&] { return host_->ReadEx(page + info.dwBytesPerLine); });
    // Past the two whole packets, inside the trickled one.
    std::this_thread::sleep_for(kIntoThePage);
    const auto called = std::chrono::steady_clock::now();
    uint32_t call_error = 99;
    EXPECT_EQ(Make(row.call, &call_error), S_OK);
    EXPECT_EQ(call_error, TERR_NONE);
    const HostRead read = reading.get();
    EXPECT_LT(std::chrono::steady_clock::now() - called, kTrickle / 2);
    EXPECT_EQ(read.result, E_FAIL);
    EXPECT_EQ(read.error, TERR_CANCEL_PRESSED);
    EXPECT_EQ(read.calls, 1);
    const std::vector<uint8_t> sent = ExpectedLines(device_->Sent().back());
    EXPECT_EQ(read.bytes.size(), 2 * 8 * size_t{info.dwBytesPerLine});  // the two whole packets
    EXPECT_TRUE(std::equal(read.bytes.begin(), read.bytes.end(), sent.begin()));

    if (row.call == Call::kStop) {
      uint32_t error = 99;
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_EQ(host_->StartScan(&error), E_FAIL);
      EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
      EXPECT_LT(std::chrono::steady_clock::now() - asked, kTrickle / 2);
      ASSERT_EQ(host_->Unlock(&error), S_OK);
      ASSERT_NO_FATAL_FAILURE(LockAgainAfter(Call::kUnlock));
    }
    ASSERT_NO_FATAL_FAILURE(LockAgainAfter(row.call));
    ASSERT_NO_FATAL_FAILURE(ExpectAWholePage(kModeColor, false, 2));
  }
}

// A stop on thread A drains a page the device sends slowly (a packet every
// 1.5 s, 21 s in all); an unlock from thread B meanwhile waits for the stop
// one read bound at most, then closes the connection under it, so both
// return long before the page would have ended. Locking again scans a page
// whole.
TEST_P(HostThreads, AnUnlockWaitsForAStopsDrainOneReadBoundAtMost) {
  constexpr uint32_t kSlowPacketMs = 1500;
  constexpr auto kSlowPage = std::chrono::milliseconds(kSlowPacketMs * 14);  // 15 packets
  ASSERT_NO_FATAL_FAILURE(Connect());
  sim::PageScript slow = PacketScript(8);
  slow.packet_pause_ms = kSlowPacketMs;
  BUFFER_INFO info{};
  ASSERT_NO_FATAL_FAILURE(StartPage(slow, &info));
  ASSERT_NO_FATAL_FAILURE(ReadItsBeginning());

  const auto began = std::chrono::steady_clock::now();
  std::future<HRESULT> stopping = std::async(std::launch::async, [&] {
    uint32_t stop_error = 99;
    return Make(Call::kStop, &stop_error);
  });
  std::this_thread::sleep_for(kIntoThePage);
  uint32_t unlock_error = 99;
  EXPECT_EQ(Make(Call::kUnlock, &unlock_error), S_OK);
  EXPECT_EQ(unlock_error, TERR_NONE);
  EXPECT_EQ(stopping.get(), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - began, kSlowPage / 2);

  ASSERT_NO_FATAL_FAILURE(LockAgainAfter(Call::kUnlock));
  ASSERT_NO_FATAL_FAILURE(ExpectAWholePage(kModeColor, false, 2));
}

// The reading thread is between two ReadScanEx calls when another thread
// stops the page: its next read answers what the read in progress would have
// (E_FAIL, TERR 16), so the host does not keep the lines so far as the whole
// page; the read after that finds no page.
TEST_P(HostThreads, AReadAfterAStopFromAnotherThreadHearsThePageWasStopped) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  BUFFER_INFO info{};
  ASSERT_NO_FATAL_FAILURE(StartPage(SlowPage(), &info));
  ASSERT_NO_FATAL_FAILURE(ReadItsBeginning());

  std::future<HRESULT> stopping = std::async(std::launch::async, [&] {
    uint32_t stop_error = 99;
    const HRESULT result = Make(Call::kStop, &stop_error);
    EXPECT_EQ(stop_error, TERR_NONE);
    return result;
  });
  EXPECT_EQ(stopping.get(), S_OK);

  std::vector<uint8_t> buffer(1000);
  uint32_t got = 99, error = 99;
  EXPECT_EQ(host_->scanner()->ReadScanEx(host_->handle(), buffer.data(), 1000, &got, &error), E_FAIL);
  EXPECT_EQ(error, TERR_CANCEL_PRESSED);
  EXPECT_EQ(got, 0u);
  const HostRead after = host_->ReadEx(1000);
  EXPECT_EQ(after.result, S_OK);
  EXPECT_EQ(after.error, TERR_SCANNER_END_OF_PAGE);
  EXPECT_TRUE(after.bytes.empty());
  ASSERT_NO_FATAL_FAILURE(ExpectAWholePage(kModeColor, false, 2));
}

// A stop on a second thread while StartScan waits for the device to accept
// the job: the stop waits for its turn and then cancels the job the start
// opened; the next read hears that the page was stopped, nothing of it is
// left to read, and the next start submits a new job.
TEST_P(HostThreads, AStopDuringAStartCancelsTheJobItOpened) {
  std::promise<void> submitted;
  std::atomic<bool> first{true};
  sim::Config config;
  // Called on the device's thread before it answers: the answer waits.
  config.on_request = [&](const sim::RecordedRequest& request) {
    if (request.operation != "SubmitJob" || !first.exchange(false)) return;
    submitted.set_value();
    std::this_thread::sleep_for(kIntoThePage);
  };
  ASSERT_NO_FATAL_FAILURE(Connect(config));
  uint32_t error = 99;
  ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage, &error), S_OK) << error;
  BUFFER_INFO info{};
  ASSERT_EQ(host_->SetUp(kModeColor, 300, false, kWidth, kLength, true, &info, &error), S_OK) << error;
  std::future<HRESULT> starting = std::async(std::launch::async, [&] {
    uint32_t start_error = 99;
    const HRESULT result = host_->StartScan(&start_error);
    EXPECT_EQ(start_error, TERR_NONE);
    return result;
  });
  submitted.get_future().wait();
  uint32_t stop_error = 99;
  EXPECT_EQ(host_->StopScan(&stop_error), S_OK);
  EXPECT_EQ(stop_error, TERR_NONE);
  EXPECT_EQ(starting.get(), S_OK);

  // The page was stopped before any read: the first one hears so, once.
  const HostRead stopped = host_->ReadEx(64);
  EXPECT_EQ(stopped.result, E_FAIL);
  EXPECT_EQ(stopped.error, TERR_CANCEL_PRESSED);
  EXPECT_TRUE(stopped.bytes.empty());
  const HostRead after = host_->ReadEx(64);
  EXPECT_EQ(after.result, S_OK);
  EXPECT_EQ(after.error, TERR_SCANNER_END_OF_PAGE);
  EXPECT_TRUE(after.bytes.empty());
  ASSERT_NO_FATAL_FAILURE(ExpectAWholePage(kModeColor, true, 2));
  EXPECT_EQ(device_->Requests("CancelJob"), 1u);
}

// A feeder job of three colour sheets: the host reads the first, stops,
// switches to grey and starts again. The stop cancels the job at the device,
// so the start submits a new job and the page is grey, not the old job's
// second colour sheet.
TEST_P(HostThreads, AStopBetweenFeederSheetsEndsTheJob) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  uint32_t error = 99;
  ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage, &error), S_OK) << error;
  BUFFER_INFO info{};
  ASSERT_EQ(host_->SetUp(kModeColor, 300, false, kWidth, kLength, true, &info, &error), S_OK) << error;
  ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
  const HostRead sheet = host_->ReadEx(8 * info.dwBytesPerLine);
  EXPECT_EQ(sheet.error, TERR_SCANNER_END_OF_PAGE);
  EXPECT_EQ(sheet.bytes.size(), size_t{info.dwBytesPerLine} * info.dwPixelHeight);
  EXPECT_EQ(host_->StopScan(&error), S_OK);
  EXPECT_EQ(error, TERR_NONE);
  ASSERT_NO_FATAL_FAILURE(ExpectAWholePage(kModeGrey, true, 2));
  EXPECT_EQ(device_->Requests("CancelJob"), 1u);
  EXPECT_EQ(device_->Sent().size(), 3u);  // sheet 1, the cancellation, the grey page
}

// One answer of a call: its result and device error code.
struct Answer {
  HRESULT result = E_UNEXPECTED;
  uint32_t error = 99;
  bool operator==(const Answer&) const = default;
};
using HostCall = std::function<Answer()>;

// Runs `first` on one thread and `second` on another, `rounds` times each,
// both let go at once; every answer is kept.
void OnTwoThreads(const HostCall& first, const HostCall& second, int rounds, std::vector<Answer>& firsts,
                  std::vector<Answer>& seconds) {
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  auto run = [&](const HostCall& call, std::vector<Answer>& answers) {
    started.wait();
    for (int i = 0; i < rounds; ++i) answers.push_back(call());
  };
  std::thread other(run, std::cref(second), std::ref(seconds));
  std::thread one(run, std::cref(first), std::ref(firsts));
  go.set_value();
  one.join();
  other.join();
}

// The scanner object's other interfaces, released at the end.
class Interfaces {
 public:
  explicit Interfaces(IScanner* scanner) : scanner_(scanner) {}
  ~Interfaces() {
    for (IUnknown* i : held_) i->Release();
  }
  template <typename I>
  I* Get(REFIID iid) {
    void* out = nullptr;
    EXPECT_EQ(scanner_->QueryInterface(iid, &out), S_OK);
    if (out != nullptr) held_.push_back(static_cast<IUnknown*>(out));
    return static_cast<I*>(out);
  }

 private:
  IScanner* scanner_;
  std::vector<IUnknown*> held_;
};

// Two threads of the host call one session at once, again and again: one
// keeps something in the session (a capability record, the page geometry,
// the gamma table, the ready-to-scan state, a feeder request), the other
// reads it or keeps it too. Each answers as it answers alone, and under
// ThreadSanitizer nothing of the session is touched by both without a lock.
TEST_P(HostThreads, TwoThreadsCallingAtOnceShareTheSessionsState) {
  constexpr int kRounds = 25;
  ASSERT_NO_FATAL_FAILURE(Connect());
  const uint32_t h = host_->handle();
  IScanner* scanner = host_->scanner();
  Interfaces interfaces(scanner);
  auto* compression = interfaces.Get<ICompression>(IID_ICompression);
  auto* panel = interfaces.Get<IControlPanel>(IID_IControlPanel);
  auto* xpa = interfaces.Get<IXPA3>(IID_IXPA3);
  auto* spf = interfaces.Get<ISPF>(IID_ISPF);
  auto* reserve = interfaces.Get<IReserve>(IID_IReserve);
  auto* adf = interfaces.Get<IADF2>(IID_IADF2);
  ASSERT_FALSE(HasFailure());
  BUFFER_INFO info{};
  uint32_t error = 99;
  ASSERT_EQ(host_->SetUp(kModeColor, 300, false, kWidth, kLength, false, &info, &error), S_OK) << error;

  // Each call on its own buffers, so that only the session is shared.
  auto call = [](auto&& body) -> HostCall {
    return [body]() mutable {
      Answer a;
      a.result = body(&a.error);
      return a;
    };
  };
  struct Row {
    const char* name;
    HostCall first, second;
  };
  const Row rows[] = {
      {"scanner capabilities and the gamma table",
       call([=](uint32_t* e) {
         SCANNER_CAPABILITIES caps{};
         return scanner->GetScannerCapabilities(h, &caps, e);
       }),
       call([=](uint32_t* e) {
         uint8_t table[256];
         std::iota(std::begin(table), std::end(table), uint8_t{0});
         return scanner->SetGammaTable(h, 256, table, table, table, e);
       })},
      {"page geometry and reads",
       call([=](uint32_t* e) {
         SCANNER_PARAMETERS p = ScanArea(kWidth, kLength, kModeColor, 300);
         BUFFER_INFO got{};
         return scanner->GetBufferInfo(h, &p, &got, e);
       }),
       call([=](uint32_t* e) {
         std::vector<uint8_t> buffer(4 * info.dwBytesPerLine);
         uint32_t read = 0;
         return scanner->ReadScanEx(h, buffer.data(), static_cast<uint32_t>(buffer.size()), &read, e);
       })},
      {"compression record and options",
       call([=](uint32_t* e) {
         COMPRESSION_CAPABILITIES caps{};
         return compression->GetCompressionCapabilities(h, &caps, e);
       }),
       call([=](uint32_t* e) { return compression->SetCompressionOption(h, 1, 50, e); })},
      {"control panel record and values",
       call([=](uint32_t* e) {
         CONTROL_PANEL_CAPABILITIES caps{};
         return panel->GetControlPanelCapabilities(h, &caps, e);
       }),
       call([=](uint32_t* e) {
         uint32_t value = 0;
         return panel->GetControlPanelValue(h, 8, &value, e);
       })},
      {"transparency record and template detection",
       call([=](uint32_t* e) {
         XPA3_CAPABILITIES caps{};
         return xpa->GetXPA3Capabilities(h, &caps, e);
       }),
       call([=](uint32_t* e) {
         uint16_t which = 0;
         return xpa->TemplateDetect(h, &which, e);
       })},
      {"SPF record and data",
       call([=](uint32_t* e) {
         SPF_CAPABILITIES caps{};
         return spf->GetSPFCapabilities(h, &caps, e);
       }),
       call([=](uint32_t* e) {
         uint8_t data[16] = {};
         return spf->GetSPFData(h, sizeof data, data, e);
       })},
      {"ready-to-scan state",
       call([=](uint32_t* e) { return reserve->SetUserReadyToScanState(h, T_URS_START, e); }),
       call([=](uint32_t* e) {
         URS_STATE state = T_URS_DEFAULT;
         return reserve->GetUserReadyToScanState(h, &state, e);
       })},
      {"feeder requests",
       call([=](uint32_t* e) { return adf->ADFPaperFeed(h, e); }),
       call([=](uint32_t* e) {
         uint32_t length = 0;
         return adf->ADF2PaperFeed(h, &length, e);
       })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Answer first_alone = row.first(), second_alone = row.second();
    std::vector<Answer> firsts, seconds;
    OnTwoThreads(row.first, row.second, kRounds, firsts, seconds);
    EXPECT_EQ(std::count(firsts.begin(), firsts.end(), first_alone), kRounds)
        << "alone: " << first_alone.result << ", TERR " << first_alone.error;
    EXPECT_EQ(std::count(seconds.begin(), seconds.end(), second_alone), kRounds)
        << "alone: " << second_alone.result << ", TERR " << second_alone.error;
  }
}

// A lock on one thread while another closes the session for the last time:
// whichever comes first, the device is free afterwards, so a new session
// locks it at once.
TEST_P(HostThreads, ALockDuringTheLastCloseLeavesTheDeviceFree) {
  constexpr int kRounds = 10;
  ASSERT_NO_FATAL_FAILURE(Connect());
  IScanner* scanner = host_->scanner();
  uint32_t error = 99;
  ASSERT_EQ(host_->Close(&error), S_OK) << error;
  std::u16string name = device_->SessionName();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    uint32_t h = 0;
    ASSERT_EQ(scanner->OpenScannerSession(name.data(), device_->IoType(), &h, &error), S_OK) << error;
    std::vector<Answer> locks, closes;
    OnTwoThreads(
        [&] {
          Answer a;
          a.result = scanner->LockScanner(h, 0, 0, &a.error);
          return a;
        },
        [&] {
          Answer a;
          a.result = scanner->CloseScannerSession(h, &a.error);
          return a;
        },
        1, locks, closes);
    EXPECT_EQ(closes[0], (Answer{S_OK, TERR_NONE}));
    // The lock was taken (and then given back with the session), or it
    // found the session gone, or no device address was left to connect to.
    if (locks[0].result == S_OK) {
      EXPECT_EQ(locks[0].error, TERR_NONE);
    }
  }
  ASSERT_NO_FATAL_FAILURE(Open());
}

INSTANTIATE_TEST_SUITE_P(, HostThreads, ::testing::Values(Link::kNetwork, Link::kUsb), LinkName);

}  // namespace
