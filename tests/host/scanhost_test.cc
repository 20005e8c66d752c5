// scanhost end to end: options refused before anything loads, and pages
// scanned from the simulated scanner (the scansim program, as a person runs
// it) through libscanlink.so next to scanhost, compared with the
// simulator's page.
#include "host_fixture.h"
#include "names.h"
#include "page_names.h"
#include "page_file.h"

#include "sim/page_source.h"
#include "sim/scanner.h"
#include "support/jpeg_support.h"
#include "temp_folder.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ScanhostTest = HostTest;

// Each refusal is one line on standard error, before anything loads (the
// component would add its own lines), with nothing on standard output.
TEST_F(ScanhostTest, BadOptionsAreRefusedWithOneLineAndStatus2BeforeTheLibraryLoads) {
  // Rows that name /nonexistent/lib.so show the order of the checks: a load tried first would fail
  // on that path and change standard error, which is compared with the option message.
  struct Row {
    std::vector<std::string> args;
    const char* says;  // the whole of standard error, or its start for the usage text
  };
  // Values come both as a separate argument and attached to the option (-x5mm, -opage.jpg,
  // --batch=...), so both spellings have to reach the same check. Suffixes are judged without
  // regard to case, yet the message quotes the name as typed: page.PPM is refused as .PPM.
  const Row rows[] = {
      {{"--library", "/nonexistent/lib.so", "--mode", "Sepia"}, "scanhost: --mode is Color, Gray or Lineart\n"},
      {{"--library", "/nonexistent/lib.so", "--resolution", "0"},
       "scanhost: --resolution needs a whole number of dpi from 1 to 65535\n"},
      {{"--resolution", "99999"}, "scanhost: --resolution needs a whole number of dpi from 1 to 65535\n"},
      {{"-x", "-3"}, "scanhost: option -x needs a length in mm from 0 to 10000\n"},
      {{"-x5mm"}, "scanhost: option -x needs a length in mm from 0 to 10000\n"},
      {{"--frobnicate"}, "scanhost: unknown option: --frobnicate; try --help\n"},
      {{"-Q"}, "scanhost: unknown option: -Q; try --help\n"},
      {{"-o", "a.pnm", "--batch"}, "scanhost: -o and --batch do not go together\n"},
      {{"--add-device", "x"}, "scanhost: --add-device needs either --host or --usb\n"},
      {{"--port", "80"}, "scanhost: --host, --port and --usb go with --add-device\n"},
      // The format comes from the name; PNM under another name is refused.
      {{"-o", "page.tiff"},
       "scanhost: cannot write page.tiff: .tiff is not a format scanhost writes (.pnm .ppm .pgm .pbm .png)\n"},
      {{"-opage.jpg"}, "scanhost: cannot write page.jpg: .jpg is not a format scanhost writes (.pnm .ppm .pgm .pbm .png)\n"},
      {{"--batch=scan%d.gif"},
       "scanhost: cannot write scan%d.gif: .gif is not a format scanhost writes (.pnm .ppm .pgm .pbm .png)\n"},
      {{"-o", "page.png", "--format", "pnm"}, "scanhost: --format pnm does not go with page.png\n"},
      // .ppm, .pgm and .pbm each hold one kind of page.
      {{"-o", "page.pbm"},
       "scanhost: cannot write page.pbm: .pbm holds black-and-white pages; --mode Lineart scans them (.pnm and .png "
       "take any)\n"},
      {{"--mode", "Lineart", "-o", "page.PPM"},
       "scanhost: cannot write page.PPM: .PPM holds colour pages; --mode Color scans them (.pnm and .png take any)\n"},
      {{"--source", "ADF", "--batch=p%d.pgm"},
       "scanhost: cannot write p%d.pgm: .pgm holds grey pages; --mode Gray scans them (.pnm and .png take any)\n"},
      // A feeder's pages each need a name of their own.
      {{"--source", "ADF", "--batch=page.pnm"},
       "scanhost: --batch=page.pnm has no %d: each page of the feeder would overwrite the one before\n"},
      {{"--batch=p%s.pnm"}, "scanhost: --batch=p%s.pnm may hold one %d for the page number (%% for a %) and no other %\n"},
      {{"--batch=p%d-%d.pnm"},
       "scanhost: --batch=p%d-%d.pnm may hold one %d for the page number (%% for a %) and no other %\n"},
      {{"--library"}, "usage: scanhost"},
      {{"--library", "/nonexistent/lib.so", "-d", "caf\xC3"}, "usage: scanhost"},
      {{"--add-device", "\xFF\xFE", "--host", "h"}, "usage: scanhost"},
      {{"-dNoSuchScanner"}, "scanhost: no such device: NoSuchScanner (scanhost -L lists them)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const HostRun run = Run(row.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // A trailing newline in `says` marks a complete expected output, compared exactly. The usage
    // text is long, so its rows hold just the first words without a newline, and a prefix is
    // enough. `says` must not be empty, since back() needs a character.
    if (std::string(row.says).back() == '\n') {
      EXPECT_EQ(run.err, row.says);
    } else {
      // rfind with position 0 can match only at the very start, so this is a starts-with test that
      // doesn't search the rest of the text.
      EXPECT_EQ(run.err.rfind(row.says, 0), 0u) << run.err;
    }
  }
}

// scanimage's habits: -h lists every option, the settings and what must
// run; -V names the version; both on standard output, with status 0.
TEST_F(ScanhostTest, HelpListsEveryOptionTheSettingsAndThatAScannerMustBeRunning) {
  for (const char* help : {"-h", "--help"}) {
    SCOPED_TRACE(help);
    const HostRun run = Run({help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const char* mentioned[] = {
        "-d, --device-name", "--resolution", "--mode", "--source", "-l MM, -t MM", "-x MM, -y MM", "--compression",
        "--format", "-o, --output-file", "--batch[=PATTERN]", "-p, --progress", "-v, --verbose", "-L, --list-devices",
        "-A, --all-options", "--add-device", "--remove-device", "--library", "register, unregister", "session",
        "-h, --help", "-V, --version", "SCANLINK_REGISTRY_DIR", "SCANLINK_LOCK_DIR", "SCANLINK_BOOTSTRAP_PORT",
        "SCANLINK_DEVICE_READ_MS", "SCANLINK_ONEWAY_PAUSE_MS", "SCANLINK_DEBUG_OUTPUT", "must be running", "scansim",
        "130 interrupted"};
    // EXPECT rather than ASSERT, so one run reports all the texts missing from the help, each
    // under its own name.
    for (const char* text : mentioned) EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  for (const char* version : {"-V", "--version"}) {
    const HostRun run = Run({version});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "scanhost (scanlink) 140.0.130.0\n");
    EXPECT_EQ(run.err, "");
  }
}

// A plain TEST without the fixture: the name functions are called directly in this process, with
// no scanhost started.
TEST(ScanhostNames, EveryHresultAndCodeHasAName) {
  struct Row {
    uint32_t value;
    const char* name;
  };
  // HRESULTs of the form 0x8007xxxx carry a Win32 error in their low 16 bits: 0x800705B4 holds
  // 0x5B4 = 1460, ERROR_TIMEOUT. A code without a name of its own is shown in decimal, so
  // 0x80071234 gives 4660. 0x8BAD0000 is outside that range and gets the general text.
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
  // An unknown code keeps its number in the text, so a log still tells which one the device sent;
  // 0 is not unknown but "none".
  EXPECT_EQ(TerrName(77), "unknown TERR code 77");
}

// A --batch pattern's page number, as printf would print it; any other '%'
// is refused (the pattern is the user's, never a format string).
TEST(ScanhostPageNames, APatternGivesEachPageItsNumber) {
  struct Row {
    const char* pattern;
    uint32_t page;
    const char* name;  // empty: refused
    bool numbered;
  };
  // The width and zero flag work as in printf: %03d turns 7 into 007, and %3d pads 12 with a
  // space. "%%" gives one '%' and does not count as the number. A name without %d is accepted with
  // numbered false, which lets a caller refuse it where several pages would share it. A lone '%'
  // at the end and a four-digit width are refused.
  const Row rows[] = {
      {"out%d.pnm", 7, "out7.pnm", true},      {"page%03d.png", 7, "page007.png", true},
      {"page%3d.png", 12, "page 12.png", true}, {"100%%-%d.pnm", 2, "100%-2.pnm", true},
      {"scan.pnm", 3, "scan.pnm", false},       {"p%s.pnm", 1, "", false},
      {"p%d%d.pnm", 1, "", false},              {"p%n.pnm", 1, "", false},
      {"p%1234d.pnm", 1, "", false},            {"p%", 1, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    bool numbered = false;
    std::string error;
    const bool ok = CheckBatchPattern(row.pattern, numbered, error);
    // An empty `name` in the row means refusal, so the expected result of the check is read from
    // whether it has a first character.
    EXPECT_EQ(ok, *row.name != '\0') << error;
    // PageName is called only for patterns the check accepted, and `numbered` is looked at only
    // then.
    if (!ok) continue;
    EXPECT_EQ(numbered, row.numbered);
    EXPECT_EQ(PageName(row.pattern, row.page), row.name);
  }
}

// scansim as ./dev.sh scan runs it: a process of its own on a free loopback
// port, or on a USB socket, its output in a file.
class Scansim {
 public:
  // Forks and runs scansim with its output sent to a log, then polls that log until the program
  // states its address. On the network it is given port 0, so the system picks a free one and the
  // log is the only place to learn it. On failure the object still exists with Ready() false, so
  // callers must check that first.
  Scansim(const std::string& folder, bool usb) {
    const std::string log = folder + (usb ? "/scansim-usb.log" : "/scansim.log");
    const std::string socket = folder + "/usb-scanner";
    std::remove(log.c_str());  // what an earlier scansim said is not this one's word
    pid_ = fork();
    if (pid_ == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // The child leaves through _exit, never exit or return: it is a copy of the test process,
      // and a normal exit would flush the copied stdio buffers and run the test program's exit
      // handlers a second time.
      if (fd < 0) _exit(127);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
      if (usb)
        execl(SCANSIM_PATH, "scansim", "--usb", socket.c_str(), nullptr);
      else
        execl(SCANSIM_PATH, "scansim", "--bootstrap-port", "0", nullptr);
      // Reached only when execl failed, as a successful exec does not return. The log then never
      // names an address and the parent's wait runs out.
      _exit(127);
    }
    // Started once it says where it listens.
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The newline is part of the searched text, so a path that has been only partly written to
      // the log does not count as ready.
      if (usb && text.find("USB device path " + socket + "\n") != std::string::npos) {
        usb_path_ = socket;
        return;
      }
      if (unsigned port = 0; !usb && std::sscanf(text.c_str(), "bootstrap on port %u,", &port) == 1) {
        port_ = static_cast<uint16_t>(port);
        return;
      }
      // 200 rounds of 50 ms give scansim about 10 seconds to start. A failed fork skips the loop
      // through its pid_ > 0 condition and goes straight to the failure below.
      usleep(50000);
    }
    // ADD_FAILURE records the failure without returning a value; the ASSERT macros cannot be used
    // in a constructor. The test itself stops at its ASSERT_TRUE on Ready().
    ADD_FAILURE() << "scansim did not start";
  }
  ~Scansim() {
    // pid_ is -1 after a failed fork, and kill(-1, ...) would signal every process this user may
    // signal, so nothing may be sent in that case.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Bounded: a scansim that does not end on SIGTERM is killed.
    const auto ended = [&] {
      // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended and been
      // reaped. An error other than EINTR, such as no such child, also counts as ended, since
      // waiting longer could not change it.
      const pid_t got = waitpid(pid_, nullptr, WNOHANG);
      return got == pid_ || (got < 0 && errno != EINTR);
    };
    if (!test_support::WaitUntil(ended)) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be ignored, so this blocking wait ends; it reaps the child so that no
      // zombie is left for the rest of the test run.
      waitpid(pid_, nullptr, 0);
    }
  }
  // The object owns its process: a copy would signal and reap the same pid a second time.
  Scansim(const Scansim&) = delete;
  Scansim& operator=(const Scansim&) = delete;

  // Exactly one of the two is set after a successful start: the port for a network scanner, the
  // path for a USB one. port() is therefore 0 for a USB scansim.
  bool Ready() const { return port_ != 0 || !usb_path_.empty(); }
  uint16_t port() const { return port_; }
  const std::string& usb_path() const { return usb_path_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string usb_path_;
};

// A page file scanhost wrote, as rows of the page: PNM (PBM's bits turned
// back to 1 for white) or 8-bit RGB PNG.
struct PageRead {
  // Both sizes stay 0 when the text could not be parsed, which is how callers recognise a missing
  // or broken file.
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
};

PageRead ParsePage(const std::string& text) {
  PageRead page;
  if (text.rfind("\x89PNG", 0) == 0) {
    // libpng's simplified API needs the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, text.data(), text.size()) == 0) return page;
    // The format must be chosen before PNG_IMAGE_SIZE, which depends on it: at 3 octets a pixel, a
    // page of 118 x 59 needs 20886. The row stride of 0 below means rows packed without gaps, as
    // the simulator's page is compared.
    image.format = PNG_FORMAT_RGB;
    page.rows.resize(PNG_IMAGE_SIZE(image));
    // `rows` already has its full size here, so a new empty PageRead is returned instead of a
    // half-filled page.
    if (png_image_finish_read(&image, nullptr, page.rows.data(), 0, nullptr) == 0) return {};
    page.width = image.width;
    page.height = image.height;
    return page;
  }
  char magic[3] = {};
  unsigned width = 0, height = 0;
  int header = 0;
  // %n stores how many characters were read so far and is not counted in the result, so 3 means
  // magic, width and height were all found.
  if (std::sscanf(text.c_str(), "%2s %u %u%n", magic, &width, &height, &header) != 3) return page;
  const bool bitmap = std::string(magic) == "P4";
  if (!bitmap) {
    // P4 has no maximum value in its header; the other kinds do, and only 255, one octet per
    // sample, is accepted. The second %n counts from the end of the first part, so it is added to
    // `header`.
    unsigned most = 0;
    int more = 0;
    if (std::sscanf(text.c_str() + header, " %u%n", &most, &more) != 1 || most != 255) return page;
    header += more;
  }
  if (size_t(header) + 1 > text.size()) return page;  // cut inside the header
  page.width = width;
  page.height = height;
  // For "P5\n59 29\n255\n" the two scans consume 8 and 4 characters, so pixels start at offset 13.
  // Exactly one octet is skipped, because the first pixels may themselves have the value of a
  // white-space character.
  page.rows.assign(text.begin() + header + 1, text.end());  // one white-space octet ends the header
  // Whole octets are inverted, padding included: a row of 236 pixels takes 30 octets, and the last
  // 4 bits of each row flip with the rest.
  if (bitmap)
    for (uint8_t& b : page.rows) b = static_cast<uint8_t>(~b);
  return page;
}

PageRead ReadPageFile(const std::string& path) { return ParsePage(ReadWholeFile(path)); }

// The simulator's page `number` of that size, as a host is to receive it
// (JPEG pages decoded by libjpeg).
std::vector<uint8_t> SimulatorPage(uint32_t width, uint32_t height, uint32_t bits, bool jpeg, uint32_t number) {
  // With both the coordinates and the resolution at 300 per inch, one unit of extent is one pixel,
  // so width and height can be given as pixel counts whatever resolution the scan under test used.
  sim::JobBasics ticket;
  ticket.coordinates = sim::kCoords300;
  ticket.xResolution = ticket.yResolution = 300;
  ticket.xExtent = static_cast<int32_t>(width);
  ticket.yExtent = static_cast<int32_t>(height);
  ticket.bitDepth = bits;
  if (!jpeg) return sim::PagePixels(ticket, number);
  const std::vector<uint8_t> file = sim::PageJpeg(ticket, number);
  return bits == 24 ? jpegtest::DecodeToRgbWithLibjpeg(file) : jpegtest::DecodeWithLibjpeg(file);
}

TEST_F(ScanhostTest, ScannedPagesAreTheSimulatorsPages) {
  // `width` and `height` are what the millimetres come to, rounded down: 20 mm at 150 dpi is
  // 118.1, so 118, and 30 mm at 75 dpi is 88.6, so 88. `jpeg` tells how the page crosses the wire,
  // which decides whether the comparison is exact or within a tolerance.
  struct Row {
    const char* name;
    bool usb;
    std::vector<std::string> args;
    const char* file;
    uint32_t width, height, bits;
    bool jpeg;
  };
  const Row rows[] = {
      {"colour, JPEG on the wire, PNG, network", false, {"--mode", "Color", "--resolution", "150", "-x", "20", "-y", "10"},
       "page.png", 118, 59, 24, true},
      {"colour, raw, PNG, USB", true, {"--mode", "Color", "--compression", "None", "--resolution", "75", "-x", "30", "-y", "20"},
       "page.png", 88, 59, 24, false},
      {"grey, raw, PGM, USB", true, {"--mode", "Gray", "--compression", "None", "--resolution", "300", "-x", "10", "-y", "8"},
       "page.pgm", 118, 94, 8, false},
      {"grey, JPEG on the wire, PGM, network", false, {"--mode", "Gray", "--resolution", "300", "-x", "10", "-y", "8"},
       "page.pgm", 118, 94, 8, true},
      {"black and white, PBM, network", false, {"--mode", "Lineart", "--resolution", "600", "-x", "10", "-y", "5"},
       "page.pbm", 236, 118, 1, false},
      {"grey, raw, PGM on standard output, network", false,
       {"--mode", "Gray", "--compression", "None", "--resolution", "75", "-x", "20", "-y", "10"}, "", 59, 29, 8, false},
      {"colour, raw, PNG named by --format, network", false,
       {"--compression", "None", "--resolution", "75", "-x", "10", "-y", "10", "--format", "png"}, "page", 29, 29, 24,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new scansim for each row, ended when the row's scope closes, so page numbers start again
    // at 1 and one row cannot disturb the next.
    Scansim scansim(folder_, row.usb);
    ASSERT_TRUE(scansim.Ready());
    const std::string name = row.usb ? "DeskScanner" : "OfficeScanner";
    // A scanner added by an earlier row is still listed, so it is added only once per name. The
    // network entry stays usable although each scansim has another port, because each scan is run
    // with the current port.
    if (Run({"-L"}).out.find("`" + name + "'") == std::string::npos) {
      const HostRun added = row.usb ? Run({"--add-device", name, "--usb", scansim.usb_path()})
                                    : Run({"--add-device", name, "--host", "127.0.0.1"}, scansim.port());
      ASSERT_EQ(added.status, 0) << added.err;
    }
    // An empty file name: the page on standard output, which carries nothing else.
    const bool to_stdout = std::string(row.file).empty();
    const std::string path = to_stdout ? "" : Path(row.file);
    std::vector<std::string> args = {"-d", name, "-p"};
    // Without -o the page goes to standard output, so the option is left out rather than given an
    // empty name.
    if (!to_stdout) args.insert(args.end(), {"-o", path});
    args.insert(args.end(), row.args.begin(), row.args.end());
    const HostRun run = Run(args, scansim.port());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("page 1 [########################################] 100%\n"), std::string::npos) << run.err;
    // What the component prints is on standard error, and no call trace without -v.
    EXPECT_NE(run.err.find("table = 0\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("DllGetClassObject"), std::string::npos) << run.err;
    // The whole list is compared, so any further line from scanhost itself would fail the row as
    // well as a wrong size or path.
    EXPECT_EQ(ScanhostLines(run.err),
              std::vector<std::string>{"scanhost: page 1: " + std::to_string(row.width) + " x " +
                                       std::to_string(row.height) + " pixels" + (to_stdout ? "" : " -> " + path)});
    EXPECT_EQ(to_stdout, run.out.size() > 0);

    const PageRead page = to_stdout ? ParsePage(run.out) : ReadPageFile(path);
    EXPECT_EQ(page.width, row.width);
    EXPECT_EQ(page.height, row.height);
    // The size is the one read from the file, already compared with the row's above.
    const std::vector<uint8_t> expected = SimulatorPage(page.width, page.height, row.bits, row.jpeg, 1);
    ASSERT_EQ(page.rows.size(), expected.size());
    if (row.jpeg) {
      // Two JPEG decoders may round differently, so samples need only be close. Colour gets more
      // room (6 at most, 0.5 on average) than grey (2 and 0.35), as its conversion to RGB adds
      // rounding of its own.
      const jpegtest::SampleDifference d = jpegtest::Difference(page.rows, expected);
      EXPECT_LE(d.largest, row.bits == 24 ? 6 : 2) << "at byte " << d.largest_at;
      EXPECT_LE(d.mean, row.bits == 24 ? 0.5 : 0.35);
    } else {
      // Comparing inside EXPECT_TRUE keeps the page's octets out of the failure message.
      EXPECT_TRUE(page.rows == expected);
    }
    EXPECT_NE(access((path + ".part").c_str(), F_OK), 0);
    // Several rows write the same file name; removing it keeps a later row from reading this row's
    // page if its own was never written.
    if (!to_stdout) std::remove(path.c_str());
  }
}

TEST_F(ScanhostTest, AFeederBatchWritesOneFilePerPageUntilTheFeederIsEmpty) {
  for (const char* source : {"ADF", "ADF Duplex"}) {
    SCOPED_TRACE(source);
    const bool duplex = std::string(source) != "ADF";
    Scansim scansim(folder_, false);
    ASSERT_TRUE(scansim.Ready());
    const std::string name = std::string("Feeder ") + source;
    ASSERT_EQ(Run({"--add-device", name, "--host", "127.0.0.1"}, scansim.port()).status, 0);
    const std::string pattern = folder_ + "/" + (duplex ? "duplex" : "simplex") + "-%d.pnm";
    const HostRun run = Run({"-d", name, "--source", source, "--mode", "Gray", "--compression", "None",
                             "--resolution", "75", "-x", "20", "-y", "20", "--batch=" + pattern},
                            scansim.port());
    ASSERT_EQ(run.status, 0) << run.err;
    // The simulated feeder gives 3 pages from one side of its sheets, and twice as many when both
    // sides are scanned.
    const uint32_t pages = duplex ? 6 : 3;
    // Goes one number past the last page, to show that the batch stopped there and left no extra
    // file.
    for (uint32_t number = 1; number <= pages + 1; ++number) {
      SCOPED_TRACE(number);
      char path[512];
      // The expected name comes from printf itself rather than from PageName, so the test does not
      // repeat the code it checks.
      std::snprintf(path, sizeof path, pattern.c_str(), number);
      const PageRead page = ReadPageFile(path);
      if (number > pages) {
        EXPECT_EQ(page.width, 0u);  // no such file: the feeder was empty
        continue;
      }
      // 20 mm at 75 dpi is 59.06, rounded down to 59. ASSERT, since the pixel comparison below is
      // meaningless for a page of another size.
      ASSERT_EQ(page.width, 59u);
      ASSERT_EQ(page.height, 59u);
      EXPECT_TRUE(page.rows == SimulatorPage(59, 59, 8, false, number));
    }
  }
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
  // The members are width, height, octets per line and mode. An A4 colour line of 2480 pixels
  // needs 7440 octets, so a line of 2480 is too short for it. At the other end, 1048577 octets,
  // one more than 1 MiB, is already refused although it would hold the pixels.
  const Row rows[] = {
      {"an A4 colour line", {2480, 3507, 2480 * 3, Mode::kColor}, true},
      {"no width", {0, 3507, 7440, Mode::kColor}, false},
      {"no height", {2480, 0, 7440, Mode::kColor}, false},
      {"a line shorter than its pixels", {2480, 3507, 2480, Mode::kColor}, false},
      {"a line of 4 GiB", {2480, 3507, 0xFFFFFFFFu, Mode::kColor}, false},
      {"a line of 1 MiB and a byte", {2480, 3507, (1u << 20) + 1, Mode::kColor}, false},
  };
  // tmpfile gives a file without a lasting name that vanishes when closed, so the test leaves
  // nothing behind.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    // Only whether an object comes back matters; it is destroyed at the end of the statement. The
    // FILE stays the test's own: it serves all the rows and is closed once, after the loop.
    EXPECT_EQ(OpenPageFile(file, "shape.pnm", Format::kPnm, row.shape, error) != nullptr, row.opens) << error;
  }
  std::fclose(file);
}
