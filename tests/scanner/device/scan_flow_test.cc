// The device client's scan flow against the simulated scanner on loopback:
// flatbed pages in every mode, feeder batches, the host's and the device's
// cancellation, the data channel's faults, and the realignment exchange.
#include "device_client_support.h"

#include "page/image.h"
#include "os/timeouts.h"
#include "page_scripts.h"
#include "scan/constants.h"
#include "sim/page_source.h"
#include "support/jpeg_support.h"

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// These go into dwScanMode and SetCompressionType as they stand. SetUp also uses kBw to choose 1
// bit per channel instead of 8.
constexpr uint32_t kColor = 1, kGrey = 2, kBw = 4;
constexpr uint32_t kNone = 1, kJpeg = 4;

// What one page gave: the bytes of all its reads joined together, and the status of the last read,
// which is the one that ended the page.
struct PageRun {
  std::vector<uint8_t> bytes;
  CINDRAL_STATUS status = 0;
  int reads = 0;
};

// A test calls Start, then SetUp, StartScan and ReadPage in that order, and compares the bytes
// with what the simulator draws for the Accepted ticket. SetUp takes arguments here, so it hides
// the framework's SetUp() without overriding it; that one still runs before each test.
class ScanFlowTest : public DeviceClientTest {
 protected:
  void Start(sim::Config config = {}, sim::PageScript script = {}) {
    config.page_data = sim::MakePageData(script);
    StartScanner(std::move(config));
    // A failed ASSERT in a helper returns from the helper only, so the test goes on after a failed
    // connection and fails again at its next step.
    ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
  }

  // A 1 x 0.5 inch area (in 1/300 inch) in `mode` at `dpi`.
  CINDRAL_STATUS SetUp(uint32_t mode, uint32_t dpi, uint32_t compression, uint16_t method = 0) {
    SCANNER_PARAMETERS p{};
    p.dwWidth = 300;
    p.dwLength = 150;
    p.dwScanMode = mode;
    p.byBitsPerChannel = mode == kBw ? 1 : 8;
    p.wXResolution = p.wYResolution = static_cast<uint16_t>(dpi);
    p.wGreyChannel = 0x8;
    p.wScanMethod = method;
    client_->SetCompressionType(compression);
    EXPECT_EQ(client_->SetScannerParameters(&p), CINDRAL_SUCCESS);
    parameters_ = p;
    BUFFER_INFO info{};
    // The status returned is that of GetBufferInfo, a call that needs the device's reply. A
    // refusal by SetScannerParameters is recorded above but does not show in the return value.
    return client_->GetBufferInfo(&p, &info);
  }

  // Reads one page in pieces of `piece` until a read ends it.
  PageRun ReadPage(uint32_t piece = 5000) {
    PageRun run;
    std::vector<uint8_t> buffer(piece);
    do {
      uint32_t read = 0;
      run.status = client_->ReadScan(buffer.data(), piece, &read);
      // Only the `read` bytes are new. The rest of the buffer still holds an earlier piece, so
      // appending all of it would corrupt the page.
      run.bytes.insert(run.bytes.end(), buffer.begin(), buffer.begin() + read);
      // Two endings are normal: a flatbed page finishes with success and no page in flight, a
      // feeder page with CINDRAL_END_OF_PAGE. The limit on reads keeps a client that never ends
      // its page from hanging the test.
      ++run.reads;
    } while (run.status == CINDRAL_SUCCESS && client_->PageInFlight() && run.reads < 100000);
    return run;
  }

  // The ticket the device accepted, as the simulator reads it.
  sim::JobBasics Accepted() const {
    // The ticket can still be read after the job has gone idle, which lets the tests call this
    // once the page is in. std::get throws if the ticket is of another kind than ScanSettings2.
    const ScanSettings2& t = std::get<ScanSettings2>(client_->CurrentJob().ticket);
    sim::JobBasics b;
    b.xResolution = t.xResolution();
    b.yResolution = t.yResolution();
    b.xExtent = t.xExtent();
    b.yExtent = t.yExtent();
    b.bitDepth = t.bitDepth();
    b.coordinates = t.coordinates();
    return b;
  }

  SCANNER_PARAMETERS parameters_{};  // as SetUp stored them in the client
};

TEST_F(ScanFlowTest, AFlatbedPageArrivesWholeInEveryModeAndTheNextReadFindsNoPage) {
  struct Row {
    const char* name;
    uint32_t mode, dpi, compression;
  };
  const Row rows[] = {
      {"colour raw 75 dpi", kColor, 75, kNone},  {"colour raw 300 dpi", kColor, 300, kNone},
      {"grey 300 dpi", kGrey, 300, kNone},       {"black and white 600 dpi", kBw, 600, kNone},
      {"colour JPEG 300 dpi", kColor, 300, kJpeg}, {"grey JPEG 600 dpi", kGrey, 600, kJpeg},
  };
  // One connection serves all the rows, so each page also shows that the one before it left the
  // client ready for a new job.
  Start();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(SetUp(row.mode, row.dpi, row.compression), CINDRAL_SUCCESS);
    ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
    const PageRun run = ReadPage();
    EXPECT_EQ(run.status, CINDRAL_SUCCESS);
    EXPECT_EQ(client_->CurrentJob().state, CindralScan::JobState::kIdle);  // the flatbed page ended the job
    EXPECT_EQ(client_->CurrentJob().id, 0u);
    const sim::JobBasics page = Accepted();
    if (row.compression == kNone) {
      // Compared inside EXPECT_TRUE so that a mismatch does not print two whole pages of bytes.
      EXPECT_TRUE(run.bytes == sim::PagePixels(page, 1));
    } else {
      const std::vector<uint8_t> jpeg = sim::PageJpeg(page, 1);
      const std::vector<uint8_t> reference =
          row.mode == kColor ? jpegtest::DecodeToRgbWithLibjpeg(jpeg) : jpegtest::DecodeWithLibjpeg(jpeg);
      ASSERT_EQ(run.bytes.size(), reference.size());
      int worst = 0;
      for (size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::abs(run.bytes[i] - reference[i]));
      // Two JPEG decoders may round differently, so the pixels need only be close to libjpeg's: at
      // most 6 steps apart in colour and 2 in grey. The size must agree exactly.
      EXPECT_LE(worst, row.mode == kColor ? 6 : 2);
    }
    uint8_t more[16];
    // Starts at 7 so that the nought below shows the client wrote it, rather than left it alone.
    uint32_t read = 7;
    EXPECT_EQ(client_->ReadScan(more, sizeof more, &read), CINDRAL_END_OF_PAGE);
    EXPECT_EQ(read, 0u);
  }
}

TEST_F(ScanFlowTest, AFeederBatchEndsEachPageWith10AndTheLastEndsTheJob) {
  for (const bool duplex : {false, true}) {
    SCOPED_TRACE(duplex ? "duplex" : "simplex");
    Start();
    client_->SetDuplex(duplex ? 1 : 0);
    ASSERT_EQ(SetUp(kGrey, 75, kNone, 1), CINDRAL_SUCCESS);
    // The feeder holds three sheets; with both sides scanned they give six pages.
    const uint32_t pages = duplex ? 6 : 3;
    uint32_t job = 0;
    for (uint32_t page = 1; page <= pages; ++page) {
      SCOPED_TRACE(page);
      // StartScan is called once for every page, but only the first call opens a job. The later
      // ones ask for the next page of the job already open, hence one SubmitJob against three or
      // six StartPage requests below.
      ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
      if (page == 1) job = client_->CurrentJob().id;
      EXPECT_EQ(client_->CurrentJob().id, job);
      const PageRun run = ReadPage(1000);
      EXPECT_EQ(run.status, CINDRAL_END_OF_PAGE);
      EXPECT_TRUE(run.bytes == sim::PagePixels(Accepted(), page));
      // The job stays open between pages and closes itself with the last one, when its id returns
      // to 0.
      EXPECT_EQ(client_->CurrentJob().state, page < pages ? CindralScan::JobState::kOpen : CindralScan::JobState::kIdle);
      EXPECT_EQ(client_->CurrentJob().id, page < pages ? job : 0u);
      EXPECT_EQ(client_->GetExcessLines(), 0);
    }
    EXPECT_EQ(Requests("SubmitJob"), 1u);
    EXPECT_EQ(Requests("StartPage"), pages);
    client_->Disconnect();
    client_.reset();
  }
}

// The pages of a job that the device turns over keep their rows in one block
// of the client's, from page to page; it goes back to the system as the job
// ends, however it ends.
TEST_F(ScanFlowTest, PagesTurnedOverShareOneBlockThatGoesBackAsTheJobEnds) {
  struct Row {
    const char* name;
    uint32_t pages_read;  // of the three the feeder holds
    bool stop;            // then stopped part-way through the next
  };
  const Row rows[] = {
      {"every page of the batch", 3, false},
      {"stopped on the second page", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::PageScript script;
    // Pages reported as turned by 180 degrees have to be flipped by the client, and that is what
    // makes it use the block.
    script.orientation = sim::kOrientationRot180;
    Start({}, script);
    ASSERT_EQ(SetUp(kColor, 75, kNone, 1), CINDRAL_SUCCESS);
    // A reference, so that each check sees the block as it is at that moment. It must not be used
    // after the client is reset at the end of the row.
    const IpPageBlock& block = client_->CurrentJob().flip_block;
    for (uint32_t page = 1; page <= row.pages_read; ++page) {
      SCOPED_TRACE(page);
      ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
      const PageRun run = ReadPage(1000);
      EXPECT_EQ(run.status, CINDRAL_END_OF_PAGE);
      EXPECT_TRUE(run.bytes == sim::PagePixels(Accepted(), page));
      EXPECT_FALSE(block.lent());
      const sim::PageGeometry g = sim::GeometryOf(Accepted());
      // Between pages the block keeps room for exactly one whole page, though nobody is using it.
      // After the third page the job is over and the capacity is 0.
      EXPECT_EQ(block.capacity(), page < 3 ? g.bytes() : 0u);
    }
    if (row.stop) {
      ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
      uint8_t part[300];
      uint32_t read = 0;
      ASSERT_EQ(client_->ReadScan(part, sizeof part, &read), CINDRAL_SUCCESS);
      // The last row comes out first when a page is turned over, so the block is still in use
      // while the page is only partly read.
      EXPECT_TRUE(block.lent());
      EXPECT_EQ(client_->StopScan(), CINDRAL_SUCCESS);
      EXPECT_EQ(client_->CurrentJob().state, CindralScan::JobState::kIdle);
    }
    EXPECT_FALSE(block.lent());
    EXPECT_EQ(block.capacity(), 0u);
    client_->Disconnect();
    client_.reset();
  }
}

TEST_F(ScanFlowTest, StoppingMidPageCancelsTheJobDrainsTheChannelAndLeavesTheClientIdle) {
  Start();
  ASSERT_EQ(SetUp(kColor, 75, kNone, 1), CINDRAL_SUCCESS);
  ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
  uint8_t part[300];
  uint32_t read = 0;
  ASSERT_EQ(client_->ReadScan(part, sizeof part, &read), CINDRAL_SUCCESS);
  // Noted before the stop, to show that the id outlives a cancel. A job that runs to its natural
  // end has its id set to 0 instead.
  const uint32_t job = client_->CurrentJob().id;
  EXPECT_EQ(client_->StopScan(), CINDRAL_SUCCESS);
  EXPECT_EQ(Requests("CancelJob"), 1u);
  EXPECT_EQ(client_->CurrentJob().state, CindralScan::JobState::kIdle);
  EXPECT_EQ(client_->CurrentJob().id, job);  // a cancel ends the job, not its id
  EXPECT_FALSE(client_->PageInFlight());
  // Idle: stopping again sends nothing, and a new job starts afresh.
  EXPECT_EQ(client_->StopScan(), CINDRAL_SUCCESS);
  EXPECT_EQ(Requests("CancelJob"), 1u);
  ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
  EXPECT_EQ(ReadPage().status, CINDRAL_END_OF_PAGE);
}

TEST_F(ScanFlowTest, NoTwoWayCallGoesOutWhileAPageMayBeInFlight) {
  Start();
  ASSERT_EQ(SetUp(kGrey, 75, kNone), CINDRAL_SUCCESS);
  // Held before the page, so that Unreserve has something to send.
  ASSERT_EQ(client_->Reserve(), CINDRAL_SUCCESS);
  ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
  SCANNER_PARAMETERS p = parameters_;
  BUFFER_INFO info{};
  struct Row {
    const char* name;
    std::function<CINDRAL_STATUS(CindralScan&)> call;
  };
  const Row rows[] = {
      {"GetBufferInfo", [&](CindralScan& c) { return c.GetBufferInfo(&p, &info); }},
      {"StartScan", [](CindralScan& c) { return c.StartScan(); }},
      {"Unreserve", [](CindralScan& c) { return c.Unreserve(); }},
      {"SetUserReadyToScanState", [](CindralScan& c) { return c.SetUserReadyToScanState(USER_READY_START); }},
      {"GetUserReadyToScanState",
       [](CindralScan& c) {
         // The rows run twice, first refused and then let through, so the output is checked only
         // on a failure. Here a refusal overwrites the 7 with USER_READY_IDLE; IsADFReady leaves
         // its output alone, and GetTMAOrientation sets it to 0.
         uint32_t state = 7;
         const CINDRAL_STATUS status = c.GetUserReadyToScanState(&state);
         if (status != CINDRAL_SUCCESS) {
           EXPECT_EQ(state, USER_READY_IDLE);
         }
         return status;
       }},
      {"IsADFReady",
       [](CindralScan& c) {
         uint8_t ready = 7;
         const CINDRAL_STATUS status = c.IsADFReady(&ready);
         if (status != CINDRAL_SUCCESS) {
           EXPECT_EQ(ready, 7);  // untouched
         }
         return status;
       }},
      {"GetTMAOrientation",
       [](CindralScan& c) {
         int32_t orientation = 7;
         const CINDRAL_STATUS status = c.GetTMAOrientation(&orientation);
         if (status != CINDRAL_SUCCESS) {
           EXPECT_EQ(orientation, 0);
         }
         return status;
       }},
      {"GetRealignmentInfo",
       [](CindralScan& c) {
         RealignmentInfo realignment;
         return c.GetRealignmentInfo(realignment);
       }},
      // The default device has no transparency adapter, so this getter asks
      // the device again each time.
      {"GetXPA3Capabilities",
       [](CindralScan& c) {
         XPA3_CAPABILITIES xpa3{};
         return c.GetXPA3Capabilities(&xpa3);
       }},
  };
  // Taken once the page has started. The count must not have moved after the refused calls, which
  // shows that they were turned down by the client and not by the device.
  const size_t asked = scanner_->requests().size();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(*client_), CINDRAL_INVALID_STATE);
  }
  EXPECT_EQ(scanner_->requests().size(), asked);
  EXPECT_EQ(client_->ReservationId(), 1u);  // still held: nothing was sent
  // What needs no reply, or no device at all, still goes ahead.
  SCANNER_CAPABILITIES caps{};
  EXPECT_EQ(client_->GetScannerCapabilities(&caps), CINDRAL_SUCCESS);
  EXPECT_EQ(client_->Reserve(), CINDRAL_SUCCESS);  // already held
  EXPECT_EQ(scanner_->requests().size(), asked);

  EXPECT_EQ(ReadPage().status, CINDRAL_SUCCESS);
  // The page is over: each call reaches the device again (the page read
  // left the job idle, so StartScan opens the next one).
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = scanner_->requests().size();
    const CINDRAL_STATUS status = row.call(*client_);
    EXPECT_NE(status, CINDRAL_INVALID_STATE);
    EXPECT_GT(scanner_->requests().size(), before);
    // The StartScan row puts a new page in flight. It has to be read to its end here, or the rows
    // after it would be refused again.
    if (client_->PageInFlight()) {
      EXPECT_EQ(ReadPage().status, CINDRAL_SUCCESS);
    }
  }
}

TEST_F(ScanFlowTest, EachFaultOfTheDataChannelEndsThePageWithItsStatusAndTheClientRecovers) {
  using Fault = sim::PageScript::Fault;
  struct Row {
    const char* name;
    Fault fault;
    CINDRAL_STATUS status;
    CindralScan::JobState state;
  };
  // A channel that breaks, falls silent or announces an impossible length gives CINDRAL_ABORTED; a
  // cancellation that comes from the device gives CINDRAL_CANCELLED. The job is idle after either.
  const Row rows[] = {
      {"cut packet", Fault::kCutPacket, CINDRAL_ABORTED, CindralScan::JobState::kIdle},
      {"closed mid-page", Fault::kCloseMidPage, CINDRAL_ABORTED, CindralScan::JobState::kIdle},
      {"oversize length", Fault::kOversizeLength, CINDRAL_ABORTED, CindralScan::JobState::kIdle},
      {"silent device", Fault::kSilent, CINDRAL_ABORTED, CindralScan::JobState::kIdle},
      {"cancelled first packet", Fault::kCancelledFirstPacket, CINDRAL_CANCELLED, CindralScan::JobState::kIdle},
      {"device cancels", Fault::kDeviceCancel, CINDRAL_CANCELLED, CindralScan::JobState::kIdle},
  };
  // The silent device is noticed only when the read times out, so the wait is cut to 400 ms for
  // this test. The setting is not tied to the client and is put back at the end.
  qzSetTimeoutMs(qzTimeout::DeviceRead, 400);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({}, FaultScript(row.fault, 4));
    ASSERT_EQ(SetUp(kColor, 75, kNone), CINDRAL_SUCCESS);
    ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
    const uint32_t job = client_->CurrentJob().id;
    const PageRun run = ReadPage();
    EXPECT_EQ(run.status, row.status);
    EXPECT_EQ(client_->CurrentJob().state, row.state);
    EXPECT_EQ(client_->CurrentJob().id, job);  // a cancelled or failed page ends the job, not its id
    EXPECT_FALSE(client_->PageInFlight());
    // The device is reached afresh and scans the next page whole.
    client_->Disconnect();
    // The same client object connects again, without being rebuilt. SetUp then succeeds only if a
    // call with a reply gets through on the new connection.
    ASSERT_EQ(Connect(), CINDRAL_SUCCESS);
    client_->SetCompressionType(kNone);
    ASSERT_EQ(SetUp(kColor, 75, kNone), CINDRAL_SUCCESS);
    scanner_->stop();
    client_->Disconnect();
    client_.reset();
  }
  qzSetTimeoutMs(qzTimeout::DeviceRead, kWaitMs);
}

TEST_F(ScanFlowTest, RealignmentDataAreFetchedInPiecesForEveryPage) {
  sim::Config c;
  c.device.capabilities_ex.mayNeedRealignment = 1;
  c.device.realignment = {0, 1, 2550, 0, 3};
  c.device.column_offsets.assign(2550, 0);
  c.device.channel_offsets = {0, 0, 0};
  c.device.offsets_per_reply = 100;
  Start(c);
  ASSERT_EQ(SetUp(kColor, 75, kNone), CINDRAL_SUCCESS);
  ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
  EXPECT_EQ(Requests("GetRealignmentInfo"), 1u);
  // 2550 column offsets at 100 a reply take 26 requests: 25 full ones bring 2500, and one more
  // brings the remaining 50.
  EXPECT_EQ(Requests("GetRealignmentData"), 26u);
  // The first packet sets the pipeline up; offsets of nought shift nothing.
  std::vector<uint8_t> first(64);
  uint32_t read = 0;
  ASSERT_EQ(client_->ReadScan(first.data(), 64, &read), CINDRAL_SUCCESS);
  ASSERT_TRUE(client_->PageInFlight());
  // The image is looked at while the page is still in flight, before ReadPage takes the page to
  // its end and with it the job.
  const Image& image = *client_->CurrentJob().image;
  ASSERT_EQ(image.transforms().size(), 1u);
  EXPECT_EQ(image.transforms()[0].iBuiltin, IP_BUILTIN_REALIGN);
  PageRun run = ReadPage();
  EXPECT_EQ(run.status, CINDRAL_SUCCESS);
  // ReadPage saw only what came after the first read, so those first bytes go back in front before
  // the page is compared.
  run.bytes.insert(run.bytes.begin(), first.begin(), first.begin() + read);
  EXPECT_TRUE(run.bytes == sim::PagePixels(Accepted(), 1));
}

TEST_F(ScanFlowTest, ARealignmentExchangeThatStopsDeliveringIsACommunicationFailure) {
  sim::Config c;
  c.device.capabilities_ex.mayNeedRealignment = 1;
  c.device.realignment = {0, 1, 2550, 0, 3};
  // 2550 offsets are announced and only 100 can be delivered, so the exchange runs dry and
  // StartScan has to give up instead of asking for ever.
  c.device.column_offsets.assign(100, 0);  // fewer than announced
  c.device.channel_offsets = {0, 0, 0};
  Start(c);
  ASSERT_EQ(SetUp(kColor, 75, kNone), CINDRAL_SUCCESS);
  EXPECT_EQ(client_->StartScan(), CINDRAL_COMM_FAILURE);
  EXPECT_FALSE(client_->PageInFlight());
  // The page was started: its job is cancelled and the connection it would
  // arrive on given up.
  EXPECT_EQ(client_->CurrentJob().state, CindralScan::JobState::kIdle);
  // The id is cleared here, unlike after a fault on the data channel, where the finished job keeps
  // it.
  EXPECT_EQ(client_->CurrentJob().id, 0u);
  // The cancel is sent without waiting for a reply, so the requests are counted only after the
  // simulator has seen its connections end.
  ASSERT_TRUE(scanner_->wait_for_connections_ended(kWaitMs));
  EXPECT_EQ(Requests("CancelJob"), 1u);
}

TEST_F(ScanFlowTest, ADeviceThatMayNotNeedRealignmentIsNeverAsked) {
  Start();
  ASSERT_EQ(SetUp(kColor, 75, kNone), CINDRAL_SUCCESS);
  ASSERT_EQ(client_->StartScan(), CINDRAL_SUCCESS);
  // The default configuration does not set mayNeedRealignment, and StartScan then goes straight to
  // the page, which still arrives as usual.
  EXPECT_EQ(Requests("GetRealignmentInfo"), 0u);
  EXPECT_EQ(ReadPage().status, CINDRAL_SUCCESS);
}

}  // namespace
