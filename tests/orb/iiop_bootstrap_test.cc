// The TCP bootstrap against the simulated scanner's responder: the octets it
// sends, the answers it accepts and refuses, and how long it waits.
#include "debug_lines.h"
#include "iiop/bootstrap.h"
#include "os/net_status.h"
#include "loopback_port.h"
#include "sim/scanner.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using IIOP::BootstrapFailure;

// Every test gets its own scanner on a port of its own, and the client finds it through
// SCANLINK_BOOTSTRAP_PORT. That variable, the limits and the debug output outlive a test object,
// so whatever SetUp changes, TearDown has to put back.
class Bootstrap : public ::testing::Test {
 protected:
  // A read bound far above what an answer takes, even on a loaded machine,
  // and a deadline far above that.
  static constexpr uint32_t kReadMs = 3000;
  static constexpr uint32_t kDeadlineMs = 30000;

  void SetUp() override {
    sim::Config config;
    config.read_timeout_ms = 500;
    scanner_ = std::make_unique<sim::Scanner>(config);
    ASSERT_TRUE(scanner_->start());
    UsePort(scanner_->bootstrap_port());
    // In order: the bound on one read, the deadline for the whole exchange, and the largest text
    // length accepted, 65536. The row that announces 65537 is refused because of the last.
    IIOP::set_bootstrap_limits({kReadMs, kDeadlineMs, 64 * 1024});
    debug_.start();
  }
  void TearDown() override {
    debug_.stop();
    IIOP::set_bootstrap_limits({});
    unsetenv("SCANLINK_BOOTSTRAP_PORT");
  }

  // The final 1 lets setenv overwrite. Tests that want a different peer call this after SetUp has
  // already named the scanner's port.
  static void UsePort(uint16_t port) { setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(port).c_str(), 1); }
  std::vector<std::string> Lines() const { return debug_.lines(); }

  std::unique_ptr<sim::Scanner> scanner_;
  DebugLines debug_;
};

TEST_F(Bootstrap, SendsTwelveOctetsAndReadsTheText) {
  std::string text;
  ASSERT_EQ(IIOP::fetch_ior_text("127.0.0.1", text), BootstrapFailure::None);
  EXPECT_EQ(text, scanner_->ior_text());
  // "GIOP", version 1.0, little-endian, type 7 (object reference), size 0.
  const Bytes expected = {'G', 'I', 'O', 'P', 1, 0, 1, 7, 0, 0, 0, 0};
  // The request log belongs to the scanner's side of the exchange, so it is waited for before it
  // is compared. The whole list is compared: a second request would fail the test as much as a
  // wrong octet.
  ASSERT_TRUE(scanner_->wait_for_bootstrap_requests(1, test_support::kEventBoundMs));
  EXPECT_EQ(scanner_->bootstrap_requests(), std::vector<Bytes>{expected});
  // One line per step, in order. read_1 is the length and read_2 the text, which is how the
  // refusal rows further down tell where an exchange stopped.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "-->GetObjectReference socket == VALID_SOCKET \n",
                         "-->GetObjectReference connect == OK \n",
                         "-->GetObjectReference send == OK \n",
                         "-->GetObjectReference read_1 == OK \n",
                         "-->GetObjectReference read_2 == OK \n",
                     }));
  in_addr loopback{};
  inet_pton(AF_INET, "127.0.0.1", &loopback);
  EXPECT_TRUE(IIOP::reached_by_bootstrap(loopback.s_addr));
}

TEST_F(Bootstrap, ResolvesHostNames) {
  std::string text;
  EXPECT_EQ(IIOP::fetch_ior_text("localhost", text), BootstrapFailure::None);
  EXPECT_EQ(text, scanner_->ior_text());
  // Address texts are read as inet_addr reads them: padded parts too.
  text.clear();
  // The string was emptied first, so the comparison below cannot pass on the text left by the
  // localhost call. A leading zero means octal to inet_addr, but 000 and 001 keep their values.
  EXPECT_EQ(IIOP::fetch_ior_text("127.000.000.001", text), BootstrapFailure::None);
  EXPECT_EQ(text, scanner_->ior_text());
}

TEST_F(Bootstrap, NothingListeningIsNoPermission) {
  // Replaces the scanner's port from SetUp, so the connect is refused although the scanner is
  // still running.
  UsePort(ClosedLoopbackPort());
  std::string text;
  testing::internal::CaptureStdout();
  EXPECT_EQ(IIOP::fetch_ior_text("127.0.0.1", text), BootstrapFailure::NoPermission);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connect fails with error [10061].\n");
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "-->GetObjectReference socket == VALID_SOCKET \n",
                         "-->GetObjectReference !connect return  error.[10061]\n",
                     }));
}

TEST_F(Bootstrap, HostsThatCannotBeUsed) {
  struct Row {
    const char* name;
    const char* host;
    BootstrapFailure expected;
  };
  const Row rows[] = {
      {"no host", nullptr, BootstrapFailure::BadParameter},
      {"empty host", "", BootstrapFailure::BadParameter},
      {"a name that does not resolve", "not a host", BootstrapFailure::BadParameter},
      {"dotted, out of range", "999.1.1.1", BootstrapFailure::CommunicationFailure},
      {"dotted, the one address inet_addr cannot give", "255.255.255.255",
       BootstrapFailure::CommunicationFailure},
      {"an IPv6 address text", "::1", BootstrapFailure::CommunicationFailure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text;
    EXPECT_EQ(IIOP::fetch_ior_text(row.host, text), row.expected);
  }
  EXPECT_TRUE(Lines().empty());  // nothing reached the socket
  EXPECT_TRUE(scanner_->bootstrap_requests().empty());
}

TEST_F(Bootstrap, RefusesShortLongAndSilentAnswers) {
  struct Row {
    const char* name;
    sim::BootstrapScript script;
    const char* last_line;  // the last debugger line before the failure's
  };
  const std::string ior = scanner_->ior_text();
  // The script's values are, in order: a text to send instead of the IOR, a length to announce
  // instead of the true one, the number of octets after which the answer is cut, and silence. A
  // cut at 2 falls inside the 4-octet length; a cut at 4 + 10 leaves the length whole and ten
  // characters of text. Lengths of 0 and 65537 are refused before any text is read, so their last
  // good step is still the send.
  const Row rows[] = {
      {"length cut short", {std::nullopt, std::nullopt, size_t{2}, false},
       "-->GetObjectReference send == OK \n"},
      {"text cut short", {std::nullopt, std::nullopt, size_t{4 + 10}, false},
       "-->GetObjectReference read_1 == OK \n"},
      {"text shorter than announced", {std::nullopt, uint32_t(ior.size() + 50), std::nullopt, false},
       "-->GetObjectReference read_1 == OK \n"},
      {"a length of 0", {std::string(), std::nullopt, std::nullopt, false},
       "-->GetObjectReference send == OK \n"},
      {"a length above the cap", {std::nullopt, uint32_t(64 * 1024 + 1), std::nullopt, false},
       "-->GetObjectReference send == OK \n"},
      {"silence", {std::nullopt, std::nullopt, std::nullopt, true}, "-->GetObjectReference send == OK \n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scanner_->set_bootstrap_script(row.script);
    // Without this, the lines of earlier rows would still be there and could satisfy the size
    // check below.
    debug_.clear();
    std::string text;
    // The limit checked below is 15000 ms, well clear of both the 3000 ms read bound that ends the
    // silent row and the 30000 ms deadline.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IIOP::fetch_ior_text("127.0.0.1", text), BootstrapFailure::CommunicationFailure);
    // At once, or after one read's bound (silence); never at the deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kDeadlineMs / 2));
    const std::vector<std::string> lines = Lines();
    // Fatal on purpose: with fewer than two lines, size() - 2 would wrap round and index outside
    // the vector.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], row.last_line);
    EXPECT_EQ(lines.back(), "-->GetObjectReference set_exception COMM_FAILURE.\n");
  }
}

TEST_F(Bootstrap, AnswerDeadlineHoldsAgainstATrickle) {
  // A peer that sends a length of 256 and then the text one character every
  // 50 ms never lets a single read time out: only the deadline ends the
  // exchange, before the text is whole (told by the outcome: the text would
  // be whole after about 13 s).
  constexpr uint32_t kLength = 256;
  uint16_t port = 0;
  const int listener = ListenOnLoopback(&port);
  ASSERT_GE(listener, 0);
  UsePort(port);
  // The peer needs its own thread because the fetch below blocks this one until the exchange ends.
  std::thread peer([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    uint8_t request[12];
    if (recv(fd, request, sizeof request, MSG_WAITALL) == 12) {
      // The length goes out most significant octet first: 256 becomes 0, 0, 1, 0.
      const uint8_t announced[] = {0, 0, kLength >> 8, kLength & 0xFF};
      send(fd, announced, sizeof announced, MSG_NOSIGNAL);
      // Once the client has given up and closed, send fails and ends the loop, so the join below
      // need not wait for all 256 characters. MSG_NOSIGNAL keeps that failure from raising
      // SIGPIPE, which would kill the test process.
      for (uint32_t i = 0; i < kLength && send(fd, "I", 1, MSG_NOSIGNAL) == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(fd);
  });

  constexpr uint32_t kTrickleDeadlineMs = 3000;
  IIOP::set_bootstrap_limits({10 * kTrickleDeadlineMs, kTrickleDeadlineMs, 64 * 1024});  // no read times out first
  std::string text;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IIOP::fetch_ior_text("127.0.0.1", text), BootstrapFailure::CommunicationFailure);
  // The lower bound shows that the deadline ended the exchange and not some earlier failure; 50 ms
  // is allowed for timing slack. By then about 60 of the 256 characters can have arrived.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTrickleDeadlineMs - 50));
  peer.join();
  close(listener);
}

// A refused connect reaches the caller as the number the system's own
// sockets give it, from the errno Linux reports: a local firewall answers
// EPERM or EACCES (access denied, 5, NoPermission), never a bad address.
TEST(BootstrapConnect, EachConnectErrnoIsReportedWithItsNumber) {
  // The numbers from 10051 up are the Winsock codes for the same conditions.
  const struct Row {
    int error;
    int32_t number;
    BootstrapFailure failure;
  } rows[] = {
      {EPERM, 5, BootstrapFailure::NoPermission},
      {EACCES, 5, BootstrapFailure::NoPermission},
      {ECONNREFUSED, 10061, BootstrapFailure::NoPermission},
      {EHOSTUNREACH, 10065, BootstrapFailure::CommunicationFailure},
      {ETIMEDOUT, 10060, BootstrapFailure::CommunicationFailure},
      {ENETUNREACH, 10051, BootstrapFailure::CommunicationFailure},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(strerror(row.error));
    // Reset for each row, so a number left by the row before cannot pass.
    int32_t number = 0;
    EXPECT_EQ(IIOP::connect_failure(qzNetStatusFromErrno(qzNetOp::Connect, row.error), number), row.failure);
    EXPECT_EQ(number, row.number);
  }
}

TEST(BootstrapPort, NineThousandFiveHundredUnlessNamed) {
  struct Row {
    const char* value;
    uint16_t port;
  };
  // The whole text must be a number from 1 to 65535; 65536 is the first value past the range and
  // 80x has a trailing letter. Unset and empty are separate states of the environment, and both
  // give 9500.
  const Row rows[] = {{nullptr, 9500}, {"", 9500}, {"12345", 12345}, {"0", 9500},
                      {"65536", 9500}, {"80x", 9500}, {"-1", 9500}, {"1", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value != nullptr ? row.value : "unset");
    if (row.value == nullptr) {
      unsetenv("SCANLINK_BOOTSTRAP_PORT");
    } else {
      setenv("SCANLINK_BOOTSTRAP_PORT", row.value, 1);
    }
    EXPECT_EQ(IIOP::bootstrap_port(), row.port);
  }
  unsetenv("SCANLINK_BOOTSTRAP_PORT");
}

TEST(BootstrapPort, ASettingThatIsNotAPortIsSaidOnce) {
  std::string debug;
  // The hook holds a reference to the local string, so it is removed before the test returns.
  platform::SetDebugOutputHook([&](std::string_view s) { debug += s; });
  testing::internal::CaptureStderr();
  // The same bad value twice: both calls fall back to 9500, but only the first may say so.
  for (const char* value : {"80x\x1b", "80x\x1b"}) {
    setenv("SCANLINK_BOOTSTRAP_PORT", value, 1);
    EXPECT_EQ(IIOP::bootstrap_port(), 9500);
  }
  unsetenv("SCANLINK_BOOTSTRAP_PORT");
  const std::string said = testing::internal::GetCapturedStderr();
  platform::SetDebugOutputHook({});
  // The escape octet is expected as the four visible characters \x1B, not as a raw control
  // character.
  const std::string line = "scanlink: SCANLINK_BOOTSTRAP_PORT=\"80x\\x1B\" is not used: not a port from 1 to 65535\n";
  EXPECT_EQ(said, line);
  EXPECT_NE(debug.find(line), std::string::npos) << debug;
  EXPECT_EQ(debug.find(line), debug.rfind(line)) << "once per process";
}

}  // namespace
