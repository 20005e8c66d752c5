// Whole pages as a host meets them: libscanlink.so through its exports, a
// session on the simulated scanner registered by name, over the network and
// over USB, and every line read compared with the page the scanner sent,
// decoded here on its own.
#include "page_host.h"
#include "page_scripts.h"

#include "sim/scan_packet.h"
#include "support/jpeg_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// The broker's deliberate waits, shortened for the whole process before the
// component is loaded: the pause after a one-way call, and the bound of a
// device read (the silent device's row waits it out).
constexpr int kDeviceReadMs = 4000;
const bool shortened = [] {
  setenv("SCANLINK_ONEWAY_PAUSE_MS", "5", 1);
  setenv("SCANLINK_DEVICE_READ_MS", std::to_string(kDeviceReadMs).c_str(), 1);
  return true;
}();

// An area of 0.5 x 0.4 inch (in 1/300 inch): 37 x 30 pixels at 75 dpi, 300 x
// 240 at 600.
constexpr uint32_t kWidth = 150, kLength = 120;
constexpr uint32_t kAdfDuplex = 0x1, kAdfMultipage = 0x4;

class PageTest : public PageLinkTest {
 protected:
  void SetUp() override {
    PageLinkTest::SetUp();
    (void)shortened;
  }

  // The last page the scanner pushed, which must be the `count`th.
  SentPage LastSent(size_t count) {
    const std::vector<SentPage> sent = device_->Sent();
    EXPECT_EQ(sent.size(), count);
    return sent.empty() ? SentPage{} : sent.back();
  }

  // The connection was given up: the next StartScan fails at once and sends
  // nothing, and after unlocking and locking again a flatbed page at `dpi`
  // comes whole.
  void ExpectGivenUpUntilRelocked(uint16_t dpi);
};

// Compares what the host read with the page the scanner sent: raw lines
// exactly, JPEG lines within the decoder's tolerance of libjpeg.
void ExpectSamePage(const std::vector<uint8_t>& got, const SentPage& sent) {
  ASSERT_TRUE(sent.whole);
  const std::vector<uint8_t> expected = ExpectedLines(sent);
  ASSERT_EQ(expected.size(), sent.geometry.bytes());
  if (IsJpegPage(sent)) {
    EXPECT_TRUE(NearLibjpeg(got, expected, sent.geometry.bits == 24));
    return;
  }
  ASSERT_EQ(got.size(), expected.size());
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin());
  EXPECT_TRUE(differ.first == got.end()) << "line " << (differ.first - got.begin()) / sent.geometry.bytes_per_line
                                         << " differs first";
}

void PageTest::ExpectGivenUpUntilRelocked(uint16_t dpi) {
  uint32_t error = 99;
  const size_t requests = device_->scanner().requests().size();
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(host_->StartScan(&error), E_FAIL);
  EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
  // At once: not after a wait for a reply out of step with the request.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kDeviceReadMs / 2));
  EXPECT_EQ(device_->scanner().requests().size(), requests);
  ASSERT_EQ(host_->Unlock(&error), S_OK);
  ASSERT_EQ(host_->Lock(&error), S_OK) << error;
  BUFFER_INFO info{};
  ASSERT_EQ(host_->SetUp(kModeColor, dpi, false, kWidth, kLength, false, &info, &error), S_OK) << error;
  ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
  const HostRead read = host_->ReadEx(5000);
  EXPECT_EQ(read.result, S_OK);
  EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
  ExpectSamePage(read.bytes, device_->Sent().back());
}

TEST_P(PageTest, EveryFlatbedPageReadsAsTheScannerSentIt) {
  struct Row {
    const char* name;
    uint32_t mode;
    uint16_t dpi;
    bool jpeg;
    uint32_t orientation;
    uint32_t piece;        // bytes per read; 0: eight lines
    bool fixed;            // ReadScan rather than ReadScanEx
    sim::PageScript script;
  };
  const Row rows[] = {
      {"colour raw 75 dpi", kModeColor, 75, false, 1, 0, false, PacketScript(16, false)},
      {"colour raw 300 dpi, reads smaller than a packet", kModeColor, 300, false, 1, 1000, false, PacketScript(64, false)},
      {"colour raw 600 dpi, fixed reads", kModeColor, 600, false, 1, 9000, true, PacketScript(64, false)},
      {"colour raw 300 dpi turned 180", kModeColor, 300, false, 2, 0, false, PacketScript(32, false)},
      {"colour raw 600 dpi rows mirrored", kModeColor, 600, false, 3, 0, false, PacketScript(64, false)},
      {"colour raw 75 dpi vertically inverted", kModeColor, 75, false, 4, 0, false, PacketScript(7, false)},
      {"colour raw 300 dpi, byte order every other packet", kModeColor, 300, false, 1, 0, false, PacketScript(8, true)},
      {"grey 75 dpi", kModeGrey, 75, false, 1, 0, false, PacketScript(16, false)},
      {"grey 300 dpi, fixed reads", kModeGrey, 300, false, 1, 4096, true, PacketScript(64, false)},
      {"grey 600 dpi turned 180", kModeGrey, 600, false, 2, 0, false, PacketScript(64, false)},
      {"grey 300 dpi rows mirrored", kModeGrey, 300, false, 3, 777, false, PacketScript(20, false)},
      {"grey 600 dpi vertically inverted", kModeGrey, 600, false, 4, 0, false, PacketScript(64, true)},
      {"black and white 75 dpi", kModeBw, 75, false, 1, 0, false, PacketScript(16, false)},
      {"black and white 300 dpi, fixed reads", kModeBw, 300, false, 1, 100, true, PacketScript(64, false)},
      {"black and white 600 dpi", kModeBw, 600, false, 1, 0, false, PacketScript(64, false)},
      {"black and white 75 dpi turned 180", kModeBw, 75, false, 2, 0, false, PacketScript(16, false)},
      {"black and white 600 dpi vertically inverted", kModeBw, 600, false, 4, 0, false, PacketScript(64, false)},
      {"colour JPEG 75 dpi", kModeColor, 75, true, 1, 0, false, PacketScript(0, false)},
      {"colour JPEG 300 dpi", kModeColor, 300, true, 1, 0, false, PacketScript(0, false)},
      {"colour JPEG 600 dpi, small packets, fixed reads", kModeColor, 600, true, 1, 5000, true, PacketScript(0, false, 700)},
      {"colour JPEG 300 dpi turned 180", kModeColor, 300, true, 2, 0, false, PacketScript(0, false)},
      {"colour JPEG 600 dpi rows mirrored", kModeColor, 600, true, 3, 0, false, PacketScript(0, false, 4096)},
      {"colour JPEG 75 dpi vertically inverted", kModeColor, 75, true, 4, 0, false, PacketScript(0, true, 512)},
      {"grey JPEG 300 dpi", kModeGrey, 300, true, 1, 0, false, PacketScript(0, false)},
      {"grey JPEG 600 dpi turned 180", kModeGrey, 600, true, 2, 3000, false, PacketScript(0, false, 2000)},
  };
  ASSERT_NO_FATAL_FAILURE(Connect());
  size_t pages = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::PageScript s = row.script;
    s.orientation = row.orientation;
    device_->SetScript(s);
    BUFFER_INFO info{};
    uint32_t error = 99;
    ASSERT_EQ(host_->SetUp(row.mode, row.dpi, row.jpeg, kWidth, kLength, false, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    EXPECT_EQ(error, TERR_NONE);
    const uint32_t piece = row.piece != 0 ? row.piece : 8 * info.dwBytesPerLine;
    HostRead read = row.fixed ? host_->ReadFixed(piece) : host_->ReadEx(piece);
    EXPECT_EQ(read.result, S_OK);
    EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
    const SentPage sent = LastSent(++pages);
    EXPECT_EQ(sent.orientation, row.orientation);
    EXPECT_EQ(info.dwPixelWidth, sent.geometry.width);
    EXPECT_EQ(info.dwPixelHeight, sent.geometry.height);
    EXPECT_EQ(info.dwBytesPerLine, sent.geometry.bytes_per_line);
    if (row.fixed) {
      // A fixed read pads the page's end with white.
      ASSERT_GE(read.bytes.size(), sent.geometry.bytes());
      EXPECT_TRUE(std::all_of(read.bytes.begin() + static_cast<std::ptrdiff_t>(sent.geometry.bytes()),
                              read.bytes.end(), [](uint8_t b) { return b == 0xFF; }));
      read.bytes.resize(sent.geometry.bytes());
    }
    ExpectSamePage(read.bytes, sent);
    // The page is over: a further read finds no data.
    const HostRead after = host_->ReadEx(64);
    EXPECT_EQ(after.result, S_OK);
    EXPECT_EQ(after.error, TERR_SCANNER_END_OF_PAGE);
    EXPECT_TRUE(after.bytes.empty());
  }
  EXPECT_EQ(device_->Requests("SubmitJob"), pages);
  EXPECT_EQ(device_->Requests("CancelJob"), 0u);
}

// A feeder batch of three sheets: every page ends with TERR 15, the feeder
// reads ready between pages and empty after the last, which ended the job
// (a stop then sends nothing). Lines the device says it did not scan are not
// handed out when they are fewer than 16; a flatbed page after the batch
// loses none.
TEST_P(PageTest, AFeederBatchEndsEveryPageAndTheLastEndsTheJob) {
  struct Row {
    const char* name;
    bool duplex;
    uint32_t mode;
    bool jpeg;
    int64_t lines_delta;     // the line count the device states, less the page's rows
    uint32_t lines_dropped;  // lines the host is not handed
  };
  const Row rows[] = {
      {"simplex, grey", false, kModeGrey, false, 0, 0},
      {"duplex, colour", true, kModeColor, false, 0, 0},
      {"simplex, black and white", false, kModeBw, false, 0, 0},
      {"simplex, colour JPEG, 3 lines fewer stated", false, kModeColor, true, -3, 3},
      {"duplex, grey JPEG, 20 lines fewer stated", true, kModeGrey, true, -20, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Connect());
    sim::PageScript s;
    s.total_lines_delta = row.lines_delta;
    device_->SetScript(s);
    uint32_t error = 99;
    ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage | (row.duplex ? kAdfDuplex : 0), &error), S_OK) << error;
    BUFFER_INFO info{};
    ASSERT_EQ(host_->SetUp(row.mode, 150, row.jpeg, kWidth, kLength, true, &info, &error), S_OK) << error;
    const uint32_t pages = row.duplex ? 6 : 3;
    for (uint32_t page = 1; page <= pages; ++page) {
      SCOPED_TRACE(page);
      ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
      // One read that can hold the whole page, so the excess lines come off it.
      const HostRead read = host_->ReadEx(info.dwBytesPerLine * (info.dwPixelHeight + 1));
      EXPECT_EQ(read.result, S_OK);
      EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
      const SentPage sent = LastSent(page);
      EXPECT_EQ(sent.started.page, page);
      EXPECT_EQ(sent.started.last, page == pages);
      EXPECT_EQ(sent.started.ticket.inputSource, row.duplex ? sim::kSourceAdfDuplex : sim::kSourceAdfSimplex);
      const size_t kept = size_t{info.dwBytesPerLine} * (info.dwPixelHeight - row.lines_dropped);
      ASSERT_EQ(read.bytes.size(), kept);
      if (row.lines_dropped != 0) {
        // Compared as far as the host was given lines.
        std::vector<uint8_t> expected = ExpectedLines(sent);
        expected.resize(kept);
        EXPECT_TRUE(NearLibjpeg(read.bytes, expected, row.mode == kModeColor));
      } else {
        ExpectSamePage(read.bytes, sent);
      }
      uint8_t ready = 7;
      EXPECT_EQ(host_->AdfIsReady(&ready, &error), S_OK);
      EXPECT_EQ(ready, page < pages ? 1 : 0);
      EXPECT_EQ(error, page < pages ? TERR_NONE : TERR_ADF_EMPTY);
    }
    EXPECT_EQ(host_->StopScan(&error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    EXPECT_EQ(device_->Requests("SubmitJob"), 1u);
    EXPECT_EQ(device_->Requests("StartPage"), pages);
    EXPECT_EQ(device_->Requests("CancelJob"), 0u);

    // A flatbed page after the batch is handed out whole: the lines the
    // feeder's last page did not have are not taken off it.
    device_->SetScript(sim::PageScript{});
    ASSERT_EQ(host_->SetUp(row.mode, 150, row.jpeg, kWidth, kLength, false, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const HostRead flatbed = host_->ReadEx(info.dwBytesPerLine * (info.dwPixelHeight + 1));
    EXPECT_EQ(flatbed.result, S_OK);
    EXPECT_EQ(flatbed.error, TERR_SCANNER_END_OF_PAGE);
    EXPECT_EQ(flatbed.bytes.size(), size_t{info.dwBytesPerLine} * info.dwPixelHeight);
    ExpectSamePage(flatbed.bytes, LastSent(pages + 1));
  }
}

// What a host meets when the data channel fails mid-page: the read fails with
// the code of the fault, within the device read bound, the page is gone, and
// after unlocking and locking again the session scans a page whole.
TEST_P(PageTest, ADataChannelFaultEndsThePageWithItsCodeAndTheSessionScansAgain) {
  using Fault = sim::PageScript::Fault;
  struct Row {
    const char* name;
    Fault fault;
    bool jpeg;
    bool fixed;
    uint32_t error;
  };
  const Row rows[] = {
      {"cut packet", Fault::kCutPacket, false, false, TERR_SCANNER_COMMUNICATION_FAILED},
      {"closed mid-page", Fault::kCloseMidPage, true, false, TERR_SCANNER_COMMUNICATION_FAILED},
      {"closed mid-page, fixed reads", Fault::kCloseMidPage, false, true, TERR_SCANNER_COMMUNICATION_FAILED},
      {"oversize length", Fault::kOversizeLength, false, false, TERR_SCANNER_COMMUNICATION_FAILED},
      {"silent device", Fault::kSilent, true, false, TERR_SCANNER_COMMUNICATION_FAILED},
      {"cancelled first packet", Fault::kCancelledFirstPacket, true, false, TERR_CANCEL_PRESSED},
      {"device cancels", Fault::kDeviceCancel, false, false, TERR_CANCEL_PRESSED},
      {"device cancels a JPEG page, fixed reads", Fault::kDeviceCancel, true, true, TERR_CANCEL_PRESSED},
  };
  ASSERT_NO_FATAL_FAILURE(Connect());
  size_t pages = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    device_->SetScript(FaultScript(row.fault, 8, 1000));
    BUFFER_INFO info{};
    uint32_t error = 99;
    ASSERT_EQ(host_->SetUp(kModeColor, 300, row.jpeg, kWidth, kLength, false, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const auto began = std::chrono::steady_clock::now();
    const HostRead read = row.fixed ? host_->ReadFixed(4096) : host_->ReadEx(4096);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(read.result, E_FAIL);
    EXPECT_EQ(read.error, row.error);
    ++pages;
    // No page is left to read, and there is nothing to stop.
    const HostRead after = host_->ReadEx(64);
    EXPECT_EQ(after.result, S_OK);
    EXPECT_EQ(after.error, TERR_SCANNER_END_OF_PAGE);
    EXPECT_TRUE(after.bytes.empty());
    EXPECT_EQ(host_->StopScan(&error), S_OK);
    EXPECT_EQ(device_->Requests("CancelJob"), 0u);

    ASSERT_EQ(host_->Unlock(&error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    ASSERT_EQ(host_->Lock(&error), S_OK) << error;
    device_->SetScript({});
    ASSERT_EQ(host_->SetUp(kModeColor, 300, row.jpeg, kWidth, kLength, false, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const HostRead again = host_->ReadEx(4096);
    EXPECT_EQ(again.result, S_OK);
    EXPECT_EQ(again.error, TERR_SCANNER_END_OF_PAGE);
    ExpectSamePage(again.bytes, LastSent(++pages));
  }
}

// A feeder sheet that is not whole, or a page the device follows with stray
// octets: the read fails with the pipeline's or the channel's code (or, for
// the stray octets, the page is whole and the connection is given up after
// it), keeping the rows decoded before the fault. The job is cancelled at the
// device and what is left of the sheet read off the connection, so the next
// StartScan scans a whole page; where the connection cannot be brought back
// in step, the next call fails at once and unlocking and locking again scans
// a whole page.
TEST_P(PageTest, APageThatIsNotWholeFailsAndLeavesTheSessionReadyToScan) {
  using Fault = sim::PageScript::Fault;
  enum class Lines : uint8_t { kWhole, kSome, kNone, kAny };
  struct Row {
    const char* name;
    Fault fault;
    bool jpeg;
    HRESULT result;
    uint32_t error;
    Lines lines;
    bool in_step;  // the next StartScan scans without a new lock
  };
  constexpr HRESULT kPipelineFailed = FENNO_E_BDR_IP;
  const Row rows[] = {
      {"a packet length a few octets off", Fault::kLengthOff, false, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED,
       Lines::kAny, false},
      {"a stray octet", Fault::kStrayOctet, false, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, Lines::kAny, false},
      {"a GIOP message inside the page", Fault::kGiopMessage, true, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED,
       Lines::kAny, false},
      {"an end marker before the last row", Fault::kEarlyEndOfImage, true, kPipelineFailed,
       TERR_SCANNER_COMMUNICATION_FAILED, Lines::kSome, true},
      {"an end marker right after the scan header", Fault::kEndAfterScanHeader, true, kPipelineFailed,
       TERR_SCANNER_COMMUNICATION_FAILED, Lines::kNone, true},
      {"an undecodable JPEG", Fault::kUndecodable, true, kPipelineFailed, TERR_SCANNER_COMMUNICATION_FAILED,
       Lines::kAny, true},
      {"stray octets after the page", Fault::kStrayAfterPage, false, S_OK, TERR_SCANNER_END_OF_PAGE, Lines::kWhole,
       false},
      {"silence past the read bound", Fault::kSilent, false, E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, Lines::kAny,
       false},
      {"silence past the read bound, then the rest of the page: given up all the same", Fault::kPause, false,
       E_FAIL, TERR_SCANNER_COMMUNICATION_FAILED, Lines::kAny, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A scanner of its own: the feeder job of one row stays open at the
    // device unless the host cancels it.
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Connect());
    sim::PageScript script = FaultScript(row.fault, 8, 1000);
    // Past the read bound: a channel silent that long is not read off.
    script.pause_ms = kDeviceReadMs * 3 / 2;
    device_->SetScript(script);
    uint32_t error = 99;
    ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage, &error), S_OK) << error;
    BUFFER_INFO info{};
    ASSERT_EQ(host_->SetUp(kModeColor, 300, row.jpeg, kWidth, kLength, true, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const auto began = std::chrono::steady_clock::now();
    const HostRead read = host_->ReadEx(4096);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
    EXPECT_EQ(read.result, row.result);
    EXPECT_EQ(read.error, row.error);
    // The first push: a cancel's answer may follow it.
    const SentPage sent = device_->Sent().front();
    switch (row.lines) {
      case Lines::kWhole: ExpectSamePage(read.bytes, sent); break;
      case Lines::kNone: EXPECT_TRUE(read.bytes.empty()); break;
      case Lines::kSome: {
        // The rows before the end marker, as libjpeg decodes the page whole.
        ASSERT_FALSE(read.bytes.empty());
        ASSERT_LT(read.bytes.size(), sent.geometry.bytes());
        EXPECT_EQ(read.bytes.size() % info.dwBytesPerLine, 0u);
        std::vector<uint8_t> expected =
            jpegtest::DecodeToRgbWithLibjpeg(sim::PageJpeg(sent.started.ticket, sent.started.page));
        expected.resize(read.bytes.size());
        EXPECT_TRUE(NearLibjpeg(read.bytes, expected, true));
        break;
      }
      case Lines::kAny: break;
    }

    device_->SetScript({});
    if (!row.in_step) {
      const auto asked = std::chrono::steady_clock::now();
      EXPECT_EQ(host_->StartScan(&error), E_FAIL);
      EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
      // At once: not after a wait for a reply out of step with the request.
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(kDeviceReadMs / 2));
      // The connection was closed: the device lets go of the job once it
      // sees that, and until then refuses a new one as already active.
      ASSERT_TRUE(device_->scanner().wait_for_connections_ended(kDeviceReadMs));
      ASSERT_EQ(host_->Unlock(&error), S_OK);
      ASSERT_EQ(host_->Lock(&error), S_OK) << error;
      ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage, &error), S_OK) << error;
    }
    ASSERT_EQ(host_->SetUp(kModeColor, 300, row.jpeg, kWidth, kLength, true, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const HostRead again = host_->ReadEx(4096);
    EXPECT_EQ(again.result, S_OK);
    EXPECT_EQ(again.error, TERR_SCANNER_END_OF_PAGE);
    ExpectSamePage(again.bytes, device_->Sent().back());
  }
}

// A host that stops mid-page: a job still under way is cancelled at the
// device and the channel drained to the cancellation; a page that was its
// job's last has nothing left to cancel. Either way the next read hears the
// page was stopped, nothing of it is left on the channel, and the next
// StartScan submits a new job whose page comes whole.
TEST_P(PageTest, AHostThatStopsMidPageScansTheNextPageWhole) {
  struct Row {
    const char* name;
    bool feeder;
    bool jpeg;
    size_t cancels;  // CancelJob requests the stop sends
  };
  const Row rows[] = {
      {"feeder job, raw", true, false, 1},
      {"feeder job, JPEG", true, true, 1},
      {"flatbed page, raw: the job's last page", false, false, 1},
      {"flatbed page, JPEG, its one packet read: nothing to cancel", false, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A scanner of its own: a feeder job stays open at the device after its
    // page, whatever the host does then.
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Connect());
    device_->SetScript(PacketScript(8, false, row.feeder ? 1000 : 1 << 20));
    BUFFER_INFO info{};
    uint32_t error = 99;
    ASSERT_EQ(host_->SetUp(kModeColor, 300, row.jpeg, kWidth, kLength, row.feeder, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    std::vector<uint8_t> part(1000);
    uint32_t got = 0;
    ASSERT_EQ(host_->scanner()->ReadScanEx(host_->handle(), part.data(), 1000, &got, &error), S_OK);
    EXPECT_EQ(got, 1000u);
    const size_t cancels = device_->Requests("CancelJob"), jobs = device_->Requests("SubmitJob");
    EXPECT_EQ(host_->StopScan(&error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    // The next read hears that the page was stopped, once.
    const HostRead stopped = host_->ReadEx(64);
    EXPECT_EQ(stopped.result, E_FAIL);
    EXPECT_EQ(stopped.error, TERR_CANCEL_PRESSED);
    EXPECT_TRUE(stopped.bytes.empty());
    const HostRead after = host_->ReadEx(64);
    EXPECT_EQ(after.error, TERR_SCANNER_END_OF_PAGE);
    EXPECT_TRUE(after.bytes.empty());

    // Another resolution: a page that is not the stopped one's.
    ASSERT_EQ(host_->SetUp(kModeColor, 150, row.jpeg, kWidth, kLength, row.feeder, &info, &error), S_OK) << error;
    // CancelJob is one-way: the device has surely read it once a later
    // two-way call on the same connection (GetBufferInfo) has its answer.
    EXPECT_EQ(device_->Requests("CancelJob"), cancels + row.cancels);
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    EXPECT_EQ(device_->Requests("SubmitJob"), jobs + 1);
    const HostRead read = host_->ReadEx(5000);
    EXPECT_EQ(read.result, S_OK);
    EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
    const SentPage sent = device_->Sent().back();
    EXPECT_EQ(sent.started.page, 1u);
    ExpectSamePage(read.bytes, sent);
  }
}

// A stop whose read-off of the page cannot stay in step gives the connection
// up, as a failed page does: an octet between two packets, or a device silent
// for a whole read bound (not read off, though the rest of the page comes
// later). The device lets go of the job, the next call fails at once, and
// after unlocking and locking again a page comes whole.
TEST_P(PageTest, AStopWhoseReadOffLosesItsPlaceGivesTheConnectionUp) {
  using Fault = sim::PageScript::Fault;
  struct Row {
    const char* name;
    Fault fault;
  };
  const Row rows[] = {
      {"an octet between two packets", Fault::kStrayOctet},
      {"silence past the read bound, then the rest of the page", Fault::kPause},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Connect());
    sim::PageScript script = FaultScript(row.fault, 8);
    script.pause_ms = kDeviceReadMs * 3 / 2;
    device_->SetScript(script);
    uint32_t error = 99;
    ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage, &error), S_OK) << error;
    BUFFER_INFO info{};
    ASSERT_EQ(host_->SetUp(kModeColor, 300, false, kWidth, kLength, true, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    std::vector<uint8_t> part(1000);
    uint32_t got = 0;
    ASSERT_EQ(host_->scanner()->ReadScanEx(host_->handle(), part.data(), 1000, &got, &error), S_OK);
    EXPECT_EQ(host_->StopScan(&error), S_OK);
    EXPECT_EQ(error, TERR_NONE);
    EXPECT_TRUE(device_->scanner().wait_for_connections_ended(kDeviceReadMs));

    device_->SetScript({});
    ExpectGivenUpUntilRelocked(300);
  }
}

// What follows a page is read as packets and messages whenever it arrives. A
// packet that ends the job, sent apart from the page's last packet, right
// after it or while the host asks for the next page's geometry, is honoured:
// the job is over, so the next StartScan submits a new one.
TEST_P(PageTest, AnEndOfJobThatFollowsThePageIsHonouredWheneverItComes) {
  struct Row {
    const char* name;
    uint32_t after_ms;
  };
  const Row rows[] = {{"right after the page", 0}, {"50 ms after the page", 50}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Connect());
    sim::PageScript script = PacketScript(8);
    script.fault = sim::PageScript::Fault::kEndOfJobApart;
    script.pause_ms = row.after_ms;
    device_->SetScript(script);
    BUFFER_INFO info{};
    uint32_t error = 99;
    ASSERT_EQ(host_->SetUp(kModeColor, 300, false, kWidth, kLength, false, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const HostRead read = host_->ReadEx(4096);
    EXPECT_EQ(read.result, S_OK);
    EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
    ExpectSamePage(read.bytes, LastSent(1));

    device_->SetScript({});
    ASSERT_EQ(host_->SetUp(kModeGrey, 300, false, kWidth, kLength, false, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    EXPECT_EQ(device_->Requests("SubmitJob"), 2u);
    const HostRead next = host_->ReadEx(4096);
    EXPECT_EQ(next.result, S_OK);
    EXPECT_EQ(next.error, TERR_SCANNER_END_OF_PAGE);
    ExpectSamePage(next.bytes, LastSent(2));
  }
}

// A device that answers a one-way call (StartPage, or the CancelJob of a
// stop) with a Reply, well framed: no call waits for it, so it is dropped as
// the broker's client drops one, wherever it lands among the packets, and
// the session scans on.
TEST_P(PageTest, AReplyToAOneWayCallIsDropped) {
  struct Row {
    const char* name;
    const char* operation;
    bool stop;  // a stop mid-page of a feeder job
  };
  const Row rows[] = {{"StartPage", "StartPage", false}, {"CancelJob", "CancelJob", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    sim::Config config;
    config.faults = {{row.operation, 0, sim::fault::ReplyToOneway{}}, {row.operation, 0, sim::fault::ExactSize{}}};
    ASSERT_NO_FATAL_FAILURE(Connect(config));
    device_->SetScript(PacketScript(8));
    uint32_t error = 99;
    ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage, &error), S_OK) << error;
    BUFFER_INFO info{};
    ASSERT_EQ(host_->SetUp(kModeColor, 300, false, kWidth, kLength, row.stop, &info, &error), S_OK) << error;
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    if (row.stop) {
      std::vector<uint8_t> part(1000);
      uint32_t got = 0;
      ASSERT_EQ(host_->scanner()->ReadScanEx(host_->handle(), part.data(), 1000, &got, &error), S_OK);
      EXPECT_EQ(host_->StopScan(&error), S_OK);
      EXPECT_EQ(error, TERR_NONE);
    } else {
      const HostRead read = host_->ReadEx(4096);
      EXPECT_EQ(read.result, S_OK);
      EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
      ExpectSamePage(read.bytes, LastSent(1));
    }

    ASSERT_EQ(host_->SetUp(kModeGrey, 300, false, kWidth, kLength, false, &info, &error), S_OK) << error;
    EXPECT_EQ(device_->Requests(row.operation), 1u);
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const HostRead next = host_->ReadEx(4096);
    EXPECT_EQ(next.result, S_OK);
    EXPECT_EQ(next.error, TERR_SCANNER_END_OF_PAGE);
    ExpectSamePage(next.bytes, device_->Sent().back());
  }
}

// A scanner whose sensor needs realignment: 4 x 4 colour pixels, byte c of
// pixel (x, y) sent as 40y + 10x + c. Column x is offset by 8x sixteenths of
// a row, so each output pixel mixes the rows below it; the channel offsets
// only deepen the ring of rows. Rows past the page are white.
TEST_P(PageTest, ARealignedPageMatchesTheLinesWorkedOutByHand) {
  constexpr uint32_t kSide = 4;
  const std::vector<uint8_t> expected = {
      // x0          x1              x2              x3
      0,   1,   2,   30,  31,  32,  60,  61,  62,  90,  91,  92,   // row 0
      40,  41,  42,  70,  71,  72,  100, 101, 102, 130, 131, 132,  // row 1
      80,  81,  82,  110, 111, 112, 140, 141, 142, 202, 203, 203,  // row 2
      120, 121, 122, 192, 193, 193, 255, 255, 255, 255, 255, 255,  // row 3
  };
  sim::Config config;
  config.device.capabilities_ex.mayNeedRealignment = 1;
  config.device.realignment = {0, 1, kSide, 8, 3};  // cancel, needed, columns, largest offset, channels
  config.device.column_offsets = {0, 8, 16, 24};
  config.device.channel_offsets = {16, 0, 32};
  auto page_data = [](const sim::StartedPage& page) {
    std::vector<sim::ScanPacket> packets(2);
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x)
        for (uint32_t c = 0; c < 3; ++c) packets[y / 2].buffer.push_back(static_cast<uint8_t>(40 * y + 10 * x + c));
    return HandMadePage(std::move(packets), kSide, page.last);
  };
  ASSERT_NO_FATAL_FAILURE(Connect(config, page_data));
  BUFFER_INFO info{};
  uint32_t error = 99;
  // 4 pixels a side at 75 dpi.
  ASSERT_EQ(host_->SetUp(kModeColor, 75, false, 16, 16, false, &info, &error), S_OK) << error;
  ASSERT_EQ(info.dwPixelWidth, kSide);
  ASSERT_EQ(info.dwPixelHeight, kSide);
  for (const uint32_t piece : {48u, 5u}) {
    SCOPED_TRACE(piece);
    ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
    const HostRead read = host_->ReadEx(piece);
    EXPECT_EQ(read.result, S_OK);
    EXPECT_EQ(read.error, TERR_SCANNER_END_OF_PAGE);
    EXPECT_EQ(read.bytes, expected);
  }
  EXPECT_EQ(device_->Requests("GetRealignmentData"), 2u);
}

// A page whose realignment data cannot be fetched once the device has been
// told to start it: StartScan answers the failure, and since nothing would
// read what the device pushes for that page, the job is cancelled and the
// connection given up. The device lets go of the job, the next StartScan
// fails at once without starting another page, and after unlocking and
// locking again a page comes whole.
TEST_P(PageTest, APageWhoseRealignmentCannotBeFetchedLeavesNoJobBehind) {
  constexpr uint32_t kColumns = 64;
  const sim::fault::SystemException refused{"IDL:CORBA/NoPermission:1.0"};
  // The first unsigned long of a reply's body is the operation's result.
  const sim::fault::OversizedCount busy{0, sim::kScanInsufficientResources};
  struct Row {
    const char* name;
    bool second_sheet;  // the fetch for a feeder job's second sheet fails
    std::vector<sim::Fault> faults;
    size_t offsets;     // the device announces kColumns
    HRESULT result;
  };
  const Row rows[] = {
      {"the realignment info refused", false, {{"GetRealignmentInfo", 1, refused}}, kColumns, FENNO_E_SCONF_FIREWALL},
      {"the offsets answered with a failed result", false, {{"GetRealignmentData", 1, busy}}, kColumns,
       FENNO_E_SCONF_BUSY},
      {"fewer offsets than announced", false, {}, 10, E_FAIL},
      {"the connection closed in the realignment info's reply", false,
       {{"GetRealignmentInfo", 1, sim::fault::Cut{16}}}, kColumns, E_FAIL},
      {"the second sheet's realignment info refused", true, {{"GetRealignmentInfo", 2, refused}}, kColumns,
       FENNO_E_SCONF_FIREWALL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    sim::Config config;
    config.device.capabilities_ex.mayNeedRealignment = 1;
    config.device.realignment = {0, 1, kColumns, 0, 3};  // cancel, needed, columns, largest offset, channels
    config.device.column_offsets.assign(row.offsets, 0);
    config.device.channel_offsets = {0, 0, 0};
    config.faults = row.faults;
    ASSERT_NO_FATAL_FAILURE(Connect(config));
    uint32_t error = 99;
    BUFFER_INFO info{};
    if (row.second_sheet) {
      ASSERT_EQ(host_->SetAdfOptions(kAdfMultipage, &error), S_OK) << error;
      ASSERT_EQ(host_->SetUp(kModeColor, 150, false, kWidth, kLength, true, &info, &error), S_OK) << error;
      ASSERT_EQ(host_->StartScan(&error), S_OK) << error;
      const HostRead first = host_->ReadEx(4096);
      ASSERT_EQ(first.error, TERR_SCANNER_END_OF_PAGE);
    } else {
      ASSERT_EQ(host_->SetUp(kModeColor, 150, false, kWidth, kLength, false, &info, &error), S_OK) << error;
    }
    EXPECT_EQ(host_->StartScan(&error), row.result);
    EXPECT_EQ(error, TERR_SCANNER_COMMUNICATION_FAILED);
    EXPECT_TRUE(device_->scanner().wait_for_connections_ended(kDeviceReadMs));
    device_->scanner().set_faults({});
    device_->scanner().change_device([&](sim::DeviceProfile& d) { d.column_offsets.assign(kColumns, 0); });
    ASSERT_NO_FATAL_FAILURE(ExpectGivenUpUntilRelocked(150));
  }
}

INSTANTIATE_TEST_SUITE_P(Links, PageTest, ::testing::Values(Link::kNetwork, Link::kUsb), LinkName);

}  // namespace
