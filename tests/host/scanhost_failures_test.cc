// What a person reads when a scan cannot be done: one "scanhost: " sentence
// that names the cause and the value, the right exit status, and nothing
// left under the page's name. The scanner is the simulator in this process,
// scripted per case.
#include "host_fixture.h"

#include "loopback_port.h"
#include "sim/device_profile.h"
#include "sim/scan_constants.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ScanhostFailures = HostTest;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool Asked(const sim::Scanner& scanner, const char* operation) {
  const std::vector<sim::RecordedRequest> requests = scanner.requests();
  return std::any_of(requests.begin(), requests.end(),
                     [&](const sim::RecordedRequest& r) { return r.operation == operation; });
}

// The simulator's own device with some of its sources, or some modes of
// its feeder, taken away.
sim::Config Device(bool feeder, bool duplex, bool feeder_lineart) {
  sim::Config config;
  auto& sources = config.device.capabilities.inputSources;
  sources.erase(std::remove_if(sources.begin(), sources.end(),
                               [&](const sim::InputSource2& s) {
                                 return (s.inputSourceType == sim::kSourceAdfSimplex && !feeder) ||
                                        (s.inputSourceType == sim::kSourceAdfDuplex && !duplex);
                               }),
                sources.end());
  for (sim::InputSource2& s : sources) {
    if (s.inputSourceType == sim::kSourcePlaten || feeder_lineart) continue;
    std::erase_if(s.colorModes, [](const sim::ColorMode2& m) { return m.bitDepth == 1; });
  }
  return config;
}

// Asked of what the source does not offer, a scan is refused with the
// source's range before the scanner is asked to scan, and its file is not
// made.
TEST_F(ScanhostFailures, WhatTheChosenSourceDoesNotOfferIsRefusedWithItsRange) {
  struct Row {
    sim::Config device;
    std::vector<std::string> args;
    const char* says;
  };
  const sim::Config usual = Device(true, true, true);
  const sim::Config no_feeder_lineart = Device(true, true, false);
  const Row rows[] = {
      {usual, {"--source", "ADF", "--resolution", "1234"}, "resolution 1234 dpi is not offered by the feeder (75 to 600 dpi)"},
      {usual, {"--resolution", "1234"}, "resolution 1234 dpi is not offered by the flatbed (75 to 1200 dpi)"},
      {usual, {"--resolution", "50"}, "resolution 50 dpi is not offered by the flatbed (75 to 1200 dpi)"},
      {no_feeder_lineart, {"--source", "ADF", "--mode", "Lineart"},
       "mode Lineart is not offered by the feeder (Color, Gray)"},
      {usual, {"-x", "300"}, "scan area 0 to 300 mm across is not offered by the flatbed (0 to 215.9 mm)"},
      {usual, {"-l", "200", "-x", "20"}, "scan area 200 to 220 mm across is not offered by the flatbed (0 to 215.9 mm)"},
      {usual, {"-l", "300"}, "scan area from 300 mm across is not offered by the flatbed (0 to 215.9 mm)"},
      {usual, {"-x", "0"}, "scan area 0 mm wide is not offered by the flatbed (0.1 to 215.9 mm wide)"},
      {usual, {"-t", "100", "-y", "250"}, "scan area 100 to 350 mm down is not offered by the flatbed (0 to 296.9 mm)"},
      {usual, {"--source", "ADF Duplex", "-y", "400"},
       "scan area 0 to 400 mm down is not offered by the feeder (0 to 355.6 mm)"},
      {Device(false, false, true), {"--source", "ADF"}, "Office has no feeder"},
      {Device(true, false, true), {"--source", "ADF Duplex"}, "the feeder of Office does not scan both sides"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    const std::unique_ptr<sim::Scanner> scanner = StartScanner(row.device, "Office");
    const std::string page = Path("page.pnm");
    std::vector<std::string> args = {"-d", "Office", "-o", page};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostRun run = Run(args, scanner->bootstrap_port());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ScanhostLines(run.err), std::vector<std::string>{std::string("scanhost: ") + row.says}) << run.err;
    EXPECT_FALSE(Asked(*scanner, "SubmitJob"));
    EXPECT_FALSE(Exists(page));
    EXPECT_FALSE(Exists(page + ".part"));
    ASSERT_EQ(Run({"--remove-device", "Office"}).status, 0);
  }
}

// A page file that cannot be made is said at once, with the path and the
// system's reason, before the scanner is asked anything (the call trace of
// -v stays empty); a write that fails is said with its reason too.
TEST_F(ScanhostFailures, APageThatCannotBeWrittenIsSaidWithThePathAndTheReason) {
  const std::unique_ptr<sim::Scanner> scanner = StartScanner({}, "Office");
  const std::string file = Path("a-file");
  FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  struct Row {
    std::string output;
    std::string reason;
    bool at_once;  // refused before the scanner is asked anything
  };
  const Row rows[] = {
      {Path("missing/page.pnm"), "No such file or directory", true},
      {file + "/page.pnm", "Not a directory", true},
      {folder_, "Is a directory", true},
      {"/dev/full", "No space left on device", false},
      {"/dev/full", "No space left on device", false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.output);
    // The second /dev/full writes PNG: libpng's write errors too.
    const HostRun run = Run({"-v", "-d", "Office", "-x", "10", "-y", "10", "--format", i == 4 ? "png" : "pnm", "-o",
                             row.output},
                            scanner->bootstrap_port());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string said = "scanhost: cannot write " + row.output + ": " + row.reason;
    EXPECT_EQ(ScanhostLines(run.err), std::vector<std::string>{said}) << run.err;
    if (row.at_once) {
      EXPECT_EQ(run.err, said + "\n");
    }
  }
}

// A page that fails part-way leaves nothing under its name (not even a
// header), and a page written there before stays as it was.
TEST_F(ScanhostFailures, APageThatFailsLeavesNothingUnderItsName) {
  struct Row {
    sim::PageScript::Fault fault;
    const char* compression;
    const char* says;
  };
  const Row rows[] = {
      {sim::PageScript::Fault::kSilent, "None", "Office stopped answering during page 1"},
      {sim::PageScript::Fault::kCloseMidPage, "None", "Office stopped answering during page 1"},
      {sim::PageScript::Fault::kDeviceCancel, "None", "page 1 of Office failed (cancelled at the scanner)"},
      {sim::PageScript::Fault::kUndecodable, "JPEG", "page 1 of Office failed (the page's data cannot be decoded)"},
  };
  const std::string page = Path("page.pgm");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    sim::PageScript script;
    script.band_rows = 16;
    script.fault = row.fault;
    script.fault_after_packets = 2;
    script.jpeg_packet_octets = 512;
    sim::Config config;
    config.page_data = sim::MakePageData(script);
    config.silent_hold_ms = 5000;
    const std::unique_ptr<sim::Scanner> scanner = StartScanner(std::move(config), "Office");
    FILE* earlier = std::fopen(page.c_str(), "w");
    ASSERT_NE(earlier, nullptr);
    std::fputs("an earlier page", earlier);
    std::fclose(earlier);
    const HostRun run = Run({"-d", "Office", "--mode", "Gray", "--compression", row.compression, "--resolution", "75", "-x", "50",
                             "-y", "80", "-o", page},
                            Env(scanner->bootstrap_port(), {"SCANLINK_DEVICE_READ_MS=500"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ScanhostLines(run.err), std::vector<std::string>{std::string("scanhost: ") + row.says}) << run.err;
    EXPECT_TRUE(ReadWholeFile(page) == "an earlier page");
    EXPECT_FALSE(Exists(page + ".part"));
    ASSERT_EQ(Run({"--remove-device", "Office"}).status, 0);
  }
}

// A scanner that cannot be reached is named with where it was looked for
// and why; what the component prints about it goes to standard error.
TEST_F(ScanhostFailures, AScannerThatCannotBeReachedIsSaidSo) {
  const uint16_t closed = ClosedLoopbackPort();
  ASSERT_EQ(Run({"--add-device", "Office", "--host", "127.0.0.1"}, closed).status, 0);
  ASSERT_EQ(Run({"--add-device", "Desk", "--usb", Path("no-such-socket")}).status, 0);
  struct Row {
    std::vector<std::string> args;
    std::string says;
  };
  const Row rows[] = {
      {{"-d", "Office", "-o", Path("page.pnm")}, "cannot reach Office at 127.0.0.1 (connection refused)"},
      {{"-A", "-d", "Office"}, "cannot reach Office at 127.0.0.1 (connection refused)"},
      {{"-d", "Desk", "-o", Path("page.pnm")}, "cannot reach Desk at " + Path("no-such-socket") + " (communication failed)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    const HostRun run = Run(row.args, closed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ScanhostLines(run.err), std::vector<std::string>{"scanhost: " + row.says}) << run.err;
    EXPECT_FALSE(Exists(Path("page.pnm")));
  }
  // The component's own line, kept, but off scanhost's output.
  EXPECT_NE(Run({"-d", "Office"}, closed).err.find("Connect fails with error [10061].\n"), std::string::npos);
}

// -A lists each source's limits on standard output, the same with -v or
// without; the call trace is on standard error, and only with -v.
TEST_F(ScanhostFailures, TheCallTraceComesOnlyWithVerboseAndNeverOnTheOutput) {
  const std::unique_ptr<sim::Scanner> scanner = StartScanner({}, "Office");
  const std::string port = std::to_string(scanner->bootstrap_port());
  const std::string listing =
      "device `Office' (ScanSim FB-ADF 1) at 127.0.0.1:" + port + "\n"
      "  flatbed: 75 to 1200 dpi; 215.9 x 296.9 mm at most, 0.1 x 0.1 mm at least; Color Gray Lineart\n"
      "  feeder: 75 to 600 dpi; 215.9 x 355.6 mm at most, 0.1 x 0.1 mm at least; Color Gray Lineart; both sides, "
      "215.9 x 355.6 mm at most\n"
      "  film adapter: none\n"
      "  compression: None JPEG\n";
  const HostRun quiet = Run({"-A"}, scanner->bootstrap_port());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, listing);
  EXPECT_EQ(quiet.err, "table = 0\n");

  const HostRun verbose = Run({"-A", "-v"}, scanner->bootstrap_port());
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.out, listing);
  size_t at = 0;
  for (const char* call : {"DllGetClassObject: 0x00000000 (S_OK)\n", "CreateInstance: 0x00000000 (S_OK)\n",
                           "OpenScannerSession: 0x00000000 (S_OK), TERR 0 (none)\n", "LockScanner: ", "GetScannerCapabilities: ",
                           "GetADF2Capabilities: ", "GetXPACapabilities: ", "GetCompressionCapabilities: ", "UnlockScanner: ",
                           "CloseScannerSession: ", "DllCanUnloadNow: 0x00000000 (S_OK)\n", "table = 0\n"}) {
    SCOPED_TRACE(call);
    at = verbose.err.find(call, at);
    ASSERT_NE(at, std::string::npos) << verbose.err;
  }
}

}  // namespace
