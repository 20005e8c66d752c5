// Ctrl-C and SIGTERM in the middle of a page, a second Ctrl-C, and a
// scanner another scanhost holds. The scanner is the simulator in this
// process, sending its page slowly, a pause before each packet.
#include "host_fixture.h"

#include "wait_until.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

class ScanhostInterrupt : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    sim::Config config;
    config.page_data = [this](const sim::StartedPage& page) {
      sim::PageScript script;
      script.band_rows = 16;
      script.packet_pause_ms = pause_ms_.load();
      if (silent_.load()) {
        script.fault = sim::PageScript::Fault::kSilent;
        script.fault_after_packets = 1;
      }
      return sim::MakePagePush(script, page);
    };
    config.silent_hold_ms = 120000;
    scanner_ = StartScanner(std::move(config), "Office");
  }

  // A page of 295 rows: five reads of 64 lines, each some packets long.
  std::vector<std::string> ScanArgs(const std::string& page) const {
    return {"-v", "-p", "-d", "Office", "--mode", "Gray", "--compression", "None", "--resolution", "75",
            "-x", "20", "-y", "100", "-o", page};
  }
  // Started, and past its first read of the page.
  std::unique_ptr<HostProcess> StartReading(const std::string& page, const std::vector<std::string>& more_env = {}) {
    std::unique_ptr<HostProcess> host = Start(ScanArgs(page), Env(scanner_->bootstrap_port(), more_env));
    EXPECT_TRUE(test_support::WaitUntil([&] { return host->ErrSoFar().find("page 1 [") != std::string::npos; },
                                        std::chrono::seconds(30)))
        << host->ErrSoFar();
    return host;
  }

  // Whether the scanner has been asked to start a page.
  bool PageStarted() const {
    return test_support::WaitUntil(
        [&] {
          for (const sim::RecordedRequest& r : scanner_->requests())
            if (r.operation == "StartPage") return true;
          return false;
        },
        std::chrono::seconds(30));
  }
  // Ends a scanhost that holds a silent scanner: the first Ctrl-C only asks,
  // each later one ends it, however fast they come.
  static HostRun Interrupt(HostProcess& host) {
    host.Signal(SIGINT);
    EXPECT_TRUE(test_support::WaitUntil(
        [&] {
          host.Signal(SIGINT);
          return host.Ended();
        },
        std::chrono::seconds(30)));
    return host.Wait();
  }

  std::atomic<uint32_t> pause_ms_{300};
  std::atomic<bool> silent_{false};
  std::unique_ptr<sim::Scanner> scanner_;
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The scan stops: the page is given up at the device, the scanner unlocked,
// the session closed, nothing left under the page's name; the status is
// 128 + the signal, and the next scan works.
TEST_F(ScanhostInterrupt, ASignalMidPageStopsTheScanUnlocksAndLeavesNoFile) {
  struct Row {
    int signal;
    int status;
  };
  for (const Row row : {Row{SIGINT, 130}, Row{SIGTERM, 143}}) {
    SCOPED_TRACE(row.status);
    const std::string page = Path("page.pgm");
    pause_ms_ = 300;
    std::unique_ptr<HostProcess> host = StartReading(page);
    host->Signal(row.signal);
    const HostRun run = host->Wait();
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> said = ScanhostLines(run.err);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "scanhost: interrupted");
    size_t at = run.err.find("page 1 [");
    for (const char* call : {"StopScan: 0x00000000 (S_OK)", "UnlockScanner: 0x00000000 (S_OK)",
                             "CloseScannerSession: 0x00000000 (S_OK)", "scanhost: interrupted\n"}) {
      SCOPED_TRACE(call);
      at = run.err.find(call, at);
      ASSERT_NE(at, std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(page));
    EXPECT_FALSE(Exists(page + ".part"));

    pause_ms_ = 0;
    const HostRun next = Run(ScanArgs(page), scanner_->bootstrap_port());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(Exists(page));
    std::remove(page.c_str());
  }
}

// A device that has fallen silent holds the read for its whole bound; a
// second Ctrl-C does not wait for it.
TEST_F(ScanhostInterrupt, ASecondCtrlCEndsAtOnce) {
  silent_ = true;
  const std::string page = Path("page.pgm");
  std::unique_ptr<HostProcess> host =
      Start(ScanArgs(page), Env(scanner_->bootstrap_port(), {"SCANLINK_DEVICE_READ_MS=120000"}));
  ASSERT_TRUE(PageStarted());
  const HostRun run = Interrupt(*host);
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(ScanhostLines(run.err).back(), "scanhost: interrupted");
  EXPECT_FALSE(Exists(page));
}

// A second scanhost finds the scanner held and says so at once, without
// touching the page the first one is writing under the same name. The
// first holds the scanner for as long as the test likes: its device has
// fallen silent.
TEST_F(ScanhostInterrupt, AScannerInUseByAnotherProgramIsSaidSo) {
  silent_ = true;
  const std::string page = Path("page.pgm");
  std::unique_ptr<HostProcess> first =
      Start(ScanArgs(page), Env(scanner_->bootstrap_port(), {"SCANLINK_DEVICE_READ_MS=120000"}));
  ASSERT_TRUE(PageStarted());
  ASSERT_TRUE(test_support::WaitUntil([&] { return Exists(page + ".part"); }));
  const HostRun second = Run({"-d", "Office", "--mode", "Gray", "-o", page}, scanner_->bootstrap_port());
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(ScanhostLines(second.err), std::vector<std::string>{"scanhost: Office is in use by another program"});
  EXPECT_TRUE(Exists(page + ".part"));
  EXPECT_EQ(Interrupt(*first).status, 130);
}

}  // namespace
