// The bootstrap exchange over loopback, from a raw socket.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "raw_socket.h"
#include "sim/scanner.h"
#include "wait_until.h"

namespace {

using namespace sim;
using namespace simtest;
using Bytes = std::vector<uint8_t>;

// Twelve octets: the magic, version 1.0, the byte order (1 little, 0 big), message type 7 and a
// size of 0.
const Bytes kLittleRequest = Concat({Octets("GIOP"), {1, 0, 1, 7}, {0, 0, 0, 0}});
const Bytes kBigRequest = Concat({Octets("GIOP"), {1, 0, 0, 7}, {0, 0, 0, 0}});

Config QuickConfig() {
  Config c;
  c.read_timeout_ms = 300;
  return c;
}

// The Device reference's text, derived by hand for the scanner's port.
std::string ExpectedText(uint16_t port) {
  // The object key. The first count stands at 8 (1 + 7), "scansim" ends at 19, and one pad octet
  // brings the next count to 20. With its four octets and "Device" the key is 30 long, the length
  // the profile gives.
  const Bytes key = Concat({{1}, Octets("IIOP1.0"), Le32(7), Octets("scansim"), {0}, Le32(6),
                            Octets("Device")});
  // The host name ends at 17, so one pad octet aligns the port at 18. The key's length follows at
  // 20 and the key at 24, which makes 54 octets in all.
  const Bytes profile = Concat({{1, 1, 0, 0}, Le32(9), Octets("127.0.0.1"), {0}, Le16(port),
                                Le32(30), key});
  const Bytes ior = Concat({{1, 0, 0, 0}, Le32(14), Octets("IDL:Device:1.0"), {0, 0}, Le32(1),
                            Le32(0), Le32(54), profile});
  return "IOR:" + Hex(ior);
}

TEST(Bootstrap, AnswersTheDeviceReferenceWhateverTheRequestOrder) {
  Scanner scanner(QuickConfig());
  ASSERT_TRUE(scanner.start());
  const std::string text = ExpectedText(scanner.service_port());
  ASSERT_EQ(scanner.ior_text(), text);
  for (const Bytes& request : {kLittleRequest, kBigRequest}) {
    RawSocket s(scanner.bootstrap_port());
    ASSERT_TRUE(s.send(request));
    // A big-endian length (184 = 0xB8) whatever order the request named.
    EXPECT_EQ(s.read(4), Be32(static_cast<uint32_t>(text.size())));
    EXPECT_EQ(s.read(text.size()), Octets(text));
    EXPECT_TRUE(s.closed_by_peer());
  }
  EXPECT_EQ(scanner.bootstrap_requests(), (std::vector<Bytes>{kLittleRequest, kBigRequest}));
}

TEST(Bootstrap, ScanOnlyWithoutDeviceHandsOutTheScanObject) {
  Config c = QuickConfig();
  // Only the second flag is on, and the reference handed out then names Scan instead of Device.
  c.interfaces = {false, true, false, false};
  Scanner scanner(c);
  ASSERT_TRUE(scanner.start());
  Ior ior;
  ASSERT_TRUE(IorFromText(scanner.ior_text(), ior));
  EXPECT_EQ(ior.type_id, "IDL:Scan:1.0");
}

TEST(Bootstrap, ScriptedAnswers) {
  const std::string bad = "IOR:zz";
  struct Row {
    const char* name;
    BootstrapScript script;
    Bytes request;
    // What arrives before the scanner closes: a prefix of the answer (the
    // text's first octets) and its exact length, or nothing at all.
    Bytes starts_with;
    size_t length;  // 0: the full text after the given prefix
    bool stays_open;
  };
  // The same for any port, which takes two octets in the profile: the reference is 90 octets, so
  // 180 hex digits after the four characters of "IOR:".
  const size_t text_size = 184;
  const Row rows[] = {
      {"short answer: cut after 20 octets", {{}, {}, 20, false}, kLittleRequest,
       Concat({Be32(184), Octets("IOR:01")}), 20, false},
      {"oversized length", {{}, 0xFFFFFFF0, {}, false}, kLittleRequest,
       Concat({{0xFF, 0xFF, 0xFF, 0xF0}, Octets("IOR:")}), 4 + text_size, false},
      {"zero length", {{}, 0, {}, false}, kLittleRequest, Concat({Be32(0), Octets("IOR:")}),
       4 + text_size, false},
      {"bad IOR text", {bad, {}, {}, false}, kLittleRequest, Concat({Be32(6), Octets(bad)}), 10,
       false},
      {"silence", {{}, {}, {}, true}, kLittleRequest, {}, 0, true},
      {"a Request is no bootstrap request", {}, Concat({Octets("GIOP"), {1, 0, 1, 0, 0, 0, 0, 0}}),
       {}, 0, false},
      {"version 1.1", {}, Concat({Octets("GIOP"), {1, 1, 1, 7, 0, 0, 0, 0}}), {}, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Config c = QuickConfig();
    c.bootstrap = row.script;
    Scanner scanner(c);
    ASSERT_TRUE(scanner.start());
    RawSocket s(scanner.bootstrap_port());
    ASSERT_TRUE(s.send(row.request));
    // This row has no close to read up to, so it ends once 300 ms pass without an octet.
    if (row.stays_open) {
      EXPECT_TRUE(s.silent_for(300));
      continue;
    }
    const Bytes got = s.read_to_end();
    EXPECT_EQ(got.size(), row.length);
    // Clamped so that an answer shorter than the prefix compares unequal instead of running past
    // the end of `got`.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + std::min(got.size(), row.starts_with.size())),
              row.starts_with);
    // Messages the scanner turns away are recorded too; the refusal shows only in the empty
    // answer.
    EXPECT_EQ(scanner.bootstrap_requests(), std::vector<Bytes>{row.request});
  }
}

TEST(Bootstrap, ASilentDeviceLetsTheConnectionGoOnceItsHoldHasPassed) {
  Config c = QuickConfig();
  c.bootstrap.silent = true;
  // Long enough to cover the 100 ms silence check and the second send below. The 5000 ms given to
  // the last check is only an upper bound on the wait for the close.
  c.silent_hold_ms = 400;
  Scanner scanner(c);
  ASSERT_TRUE(scanner.start());
  RawSocket s(scanner.bootstrap_port());
  ASSERT_TRUE(s.send(kLittleRequest));
  EXPECT_TRUE(s.silent_for(100));
  // What the host sends meanwhile is taken in and ignored.
  ASSERT_TRUE(s.send(kLittleRequest));
  EXPECT_TRUE(s.closed_by_peer(5000));
}

TEST(Bootstrap, RecordsAPartialRequestAsItArrived) {
  Scanner scanner(QuickConfig());
  ASSERT_TRUE(scanner.start());
  RawSocket s(scanner.bootstrap_port());
  const Bytes part = {'G', 'I', 'O', 'P', 1};
  ASSERT_TRUE(s.send(part));
  // The scanner takes the request in on its own time, so without this wait the list could still be
  // empty when its first entry is read.
  ASSERT_TRUE(scanner.wait_for_bootstrap_requests(1, test_support::kEventBoundMs));
  EXPECT_EQ(scanner.bootstrap_requests()[0], part);
  EXPECT_TRUE(s.read_to_end().empty());
}

}  // namespace
