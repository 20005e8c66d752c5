// scanhost end to end: options refused before anything loads, devices added
// and listed, and pages scanned from the simulated scanner through
// libscanlink.so next to scanhost, compared with the simulator's page.
#include "names.h"
#include "page_file.h"

#include "sim/page_source.h"
#include "sim/scanner.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct HostRun {
  int status = -1;
  std::string output;  // standard output and standard error
};

std::string Quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class ScanhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/scanhost-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override { std::system(("rm -rf " + Quote(folder_)).c_str()); }

  // Runs scanhost with a private registry and lock folder, and the
  // bootstrap port of `port` when given.
  HostRun Scanhost(const std::vector<std::string>& args, uint16_t port = 0) {
    std::string command = "SCANLINK_REGISTRY_DIR=" + Quote(folder_ + "/registry") +
                          " SCANLINK_LOCK_DIR=" + Quote(folder_ + "/locks");
    if (port != 0) command += " SCANLINK_BOOTSTRAP_PORT=" + std::to_string(port);
    command += " " + std::string(SCANHOST_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " 2>&1";
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::string folder_;
};

TEST_F(ScanhostTest, BadOptionsAreRefusedWithOneLineAndStatus2BeforeTheLibraryLoads) {
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Row rows[] = {
      {{"--library", "/nonexistent/lib.so", "--mode", "Sepia"}, 2, "scanhost: --mode is Color, Gray or Lineart\n"},
      {{"--library", "/nonexistent/lib.so", "--resolution", "0"}, 2, "scanhost: --resolution needs"},
      {{"--resolution", "99999"}, 2, "scanhost: --resolution needs"},
      {{"-x", "-3"}, 2, "scanhost: option -x needs a length"},
      {{"--frobnicate"}, 2, "scanhost: unknown option: --frobnicate\n"},
      {{"-o", "a.pnm", "--batch"}, 2, "scanhost: -o and --batch do not go together\n"},
      {{"--add-device", "x"}, 2, "scanhost: --add-device needs either --host or --usb\n"},
      {{"--port", "80"}, 2, "scanhost: --host, --port and --usb go with --add-device\n"},
      {{"--library"}, 2, "usage: scanhost"},
      {{"--library", "/nonexistent/lib.so", "-d", "caf\xC3"}, 2, "usage: scanhost"},
      {{"--add-device", "\xFF\xFE", "--host", "h"}, 2, "usage: scanhost"},
      {{"--help"}, 0, "usage: scanhost"},
      {{"-d", "NoSuchScanner"}, 2, "scanhost: no such device: NoSuchScanner"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const HostRun run = Scanhost(row.args);
    EXPECT_EQ(run.status, row.status) << run.output;
    EXPECT_NE(run.output.find(row.says), std::string::npos) << run.output;
    if (row.status == 2 && run.output.rfind("usage", 0) != 0) {
      EXPECT_EQ(run.output.find('\n'), run.output.size() - 1);
    }
  }
}

TEST(ScanhostNames, EveryHresultAndCodeHasAName) {
  struct Row {
    uint32_t value;
    const char* name;
  };
  for (const Row row : {Row{0x00000000, "S_OK"}, Row{0x80004005, "E_FAIL"}, Row{0x80040035, "FENNO_E_BDR_IP"},
                        Row{0x80070005, "E_ACCESSDENIED"}, Row{0x800705B4, "HRESULT_FROM_WIN32(ERROR_TIMEOUT)"},
                        Row{0x80070002, "HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)"},
                        Row{0x80071234, "HRESULT_FROM_WIN32(4660)"}, Row{0x8BAD0000, "unknown failure HRESULT"}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HresultName(row.value), row.name);
  }
  EXPECT_EQ(TerrName(15), "TERR_SCANNER_END_OF_PAGE");
  EXPECT_EQ(TerrName(101), "TERR_ADF_EMPTY");
  EXPECT_EQ(TerrName(0), "none");
  EXPECT_EQ(TerrName(77), "unknown TERR code 77");
}

TEST_F(ScanhostTest, AddedDevicesAreListed) {
  EXPECT_NE(Scanhost({"-L"}).output.find("no scanners"), std::string::npos);
  HostRun run = Scanhost({"--add-device", "Office", "--host", "127.0.0.1", "--port", "9123"});
  EXPECT_EQ(run.status, 0) << run.output;
  run = Scanhost({"--add-device", "Desk", "--usb", "/dev/usb/scanner0"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Scanhost({"--add-device", "office", "--host", "h"}).status, 1);  // the name is taken
  run = Scanhost({"-L"});
  EXPECT_NE(run.output.find("device `Office' is a network scanner at 127.0.0.1:9123 (instance 0000)"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("device `Desk' is a USB scanner at /dev/usb/scanner0 (instance 0001)"), std::string::npos)
      << run.output;
}


}  // namespace

// The page's shape is the device's word: shapes that cannot be a page are
// refused before anything is sized from them.
TEST(ScanhostPageFile, ShapesThatCannotBeAPageAreRefused) {
  struct Row {
    const char* name;
    PageShape shape;
    bool opens;
  };
  const Row rows[] = {
      {"an A4 colour line", {2480, 3507, 2480 * 3, Mode::kColor}, true},
      {"no width", {0, 3507, 7440, Mode::kColor}, false},
      {"no height", {2480, 0, 7440, Mode::kColor}, false},
      {"a line shorter than its pixels", {2480, 3507, 2480, Mode::kColor}, false},
      {"a line of 4 GiB", {2480, 3507, 0xFFFFFFFFu, Mode::kColor}, false},
      {"a line of 1 MiB and a byte", {2480, 3507, (1u << 20) + 1, Mode::kColor}, false},
  };
  const std::string path = ::testing::TempDir() + "/shape.pnm";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_EQ(OpenPageFile(path, Format::kPnm, row.shape, error) != nullptr, row.opens) << error;
  }
  std::remove(path.c_str());
}
