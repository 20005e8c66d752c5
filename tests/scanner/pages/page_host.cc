/*
 * Runs both ends of a simulated scan for the page tests. The device end registers a simulated
 * scanner and stores the octets of each page it pushes; these are later parsed back into packets,
 * decoded with libjpeg when the ticket asked for JPEG, and turned upright to give the lines a host
 * should read. The host end opens, locks and reads a session through the module's interfaces. The
 * scanner has to be started before a session is opened, and the session destroyed before the
 * scanner, because unlocking and closing still call the module.
 */
#include "page_host.h"

#include "devices.h"

#include "sim/scan_packet.h"
#include "support/jpeg_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace {

constexpr uint32_t kLockWaitMs = 5000;
constexpr uint32_t kCompressionNone = 1, kCompressionJpeg = 4;
constexpr uint16_t kGreyNtsc = 0x8;
// A read loop that never ends is a fault; no page here needs this many reads.
constexpr int kMostReads = 200000;

// Gives null for a null scanner or a refused interface. A non-null result carries its own
// reference, which ~HostSession releases.
template <class I>
I* Query(IScanner* scanner, REFIID iid) {
  void* out = nullptr;
  return scanner != nullptr && SUCCEEDED(scanner->QueryInterface(iid, &out)) ? static_cast<I*>(out) : nullptr;
}

// Widens char by char, which is right only for ASCII names and paths.
std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// Overwrites the caller's `usb` and `page_data` in the config. The callback captures `this`;
// scanner_ is the last member declared and so the first destroyed, while the mutex and page list
// that Push uses still exist.
RecordingScanner::RecordingScanner(Link link, sim::Config config, sim::PageData page_data)
    : link_(link), page_data_(std::move(page_data)) {
  static std::atomic<int> made{0};
  name_ = "page-scanner-" + std::to_string(++made);
  config.usb = link == Link::kUsb;
  config.page_data = [this](const sim::StartedPage& page) { return Push(page); };
  scanner_ = std::make_unique<sim::Scanner>(std::move(config));
}

bool RecordingScanner::Start() {
  std::string error;
  if (!scanner_->start(&error)) {
    ADD_FAILURE() << "the simulated scanner does not start: " << error;
    return false;
  }
  // The device client dials the bootstrap port this names.
  setenv("SCANLINK_BOOTSTRAP_PORT", std::to_string(scanner_->bootstrap_port()).c_str(), 1);
  const bool usb = link_ == Link::kUsb;
  // A USB device is registered by path with no address and port 0, a network one by loopback
  // address and port with no path.
  const bool added = AddDevice(name_, usb ? "" : "127.0.0.1", usb ? 0 : scanner_->bootstrap_port(),
                               usb ? scanner_->usb_path() : "", error)
                         .has_value();
  EXPECT_TRUE(added) << error;
  return added;
}

// Takes effect from the next page pushed, and has no effect when the constructor was given
// `page_data`.
void RecordingScanner::SetScript(const sim::PageScript& script) {
  std::lock_guard<std::mutex> hold(mutex_);
  script_ = script;
}

// Records the page before handing back its octets, so a page the host has begun to read is already
// in Sent(). The lock is held while page_data_ runs, so that callback must not call SetScript or
// Sent on this scanner.
sim::PagePush RecordingScanner::Push(const sim::StartedPage& page) {
  std::lock_guard<std::mutex> hold(mutex_);
  sim::PagePush push = page_data_ ? page_data_(page) : sim::MakePagePush(script_, page);
  pushed_.emplace_back(page, push.octets);
  return push;
}

std::vector<SentPage> RecordingScanner::Sent() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<SentPage> pages;
  for (const auto& [started, octets] : pushed_) pages.push_back(ReadSentPage(started, octets));
  return pages;
}

size_t RecordingScanner::Requests(const std::string& operation) const {
  const std::vector<sim::RecordedRequest> all = scanner_->requests();
  return static_cast<size_t>(
      std::count_if(all.begin(), all.end(), [&](const sim::RecordedRequest& r) { return r.operation == operation; }));
}

std::u16string RecordingScanner::SessionName() const {
  return Wide(link_ == Link::kUsb ? scanner_->usb_path() : name_);
}

// Octets after the ending packet are ignored. If the octets run out or do not parse first, the
// payload gathered so far is kept and `whole` stays false.
SentPage ReadSentPage(const sim::StartedPage& started, const std::vector<uint8_t>& octets) {
  SentPage page;
  page.started = started;
  page.geometry = sim::GeometryOf(started.ticket);
  sim::CdrReader reader(octets, sim::ByteOrder::kLittle);
  for (bool first = true;; first = false) {
    sim::ScanPacket packet;
    if (!sim::GetScanPacket(reader, packet)) break;
    if (first) page.orientation = packet.imageOrientation;
    page.payload.insert(page.payload.end(), packet.buffer.begin(), packet.buffer.end());
    if (packet.endOfPage != 0 || packet.endOfJob != 0) {
      // A cancelled job can end with the same flags, but its page does not count as whole.
      page.whole = packet.jobCancelled == 0;
      break;
    }
  }
  return page;
}

std::vector<uint8_t> Upright(const std::vector<uint8_t>& pixels, const sim::PageGeometry& g, uint32_t orientation) {
  // What the host's mirror does for each orientation the device reports:
  // left-right mirror, top-bottom flip.
  struct Turn {
    uint32_t orientation;
    bool mirror, flip;
  };
  // Orientation 2 sets both flags, a turn by 180 degrees: on a page 37 pixels wide, output pixel 0
  // of the first row comes from pixel 36 of the last. Any value not listed, 1 included, returns
  // the pixels unchanged.
  constexpr Turn kTurns[] = {{2, true, true}, {3, false, true}, {4, true, false}};
  const Turn* turn = std::find_if(std::begin(kTurns), std::end(kTurns),
                                  [&](const Turn& t) { return t.orientation == orientation; });
  if (turn == std::end(kTurns)) return pixels;
  const size_t bpl = g.bytes_per_line;
  std::vector<uint8_t> out(pixels.size(), 0);
  for (uint32_t y = 0; y < g.height && size_t{y + 1} * bpl <= pixels.size(); ++y) {
    const uint8_t* from = pixels.data() + size_t{turn->flip ? g.height - 1 - y : y} * bpl;
    uint8_t* to = out.data() + size_t{y} * bpl;
    for (uint32_t x = 0; x < g.width; ++x) {
      const uint32_t sx = turn->mirror ? g.width - 1 - x : x;
      if (g.bits == 1) {
        // Pixels are packed from the high bit down. Mirroring a 37-pixel row, x = 0 takes sx = 36,
        // which is byte 4, mask 0x08, and sets 0x80 in output byte 0. The output starts as zeros,
        // so only set bits are written and padding bits stay 0.
        if (from[sx / 8] & (0x80 >> (sx % 8))) to[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        const size_t n = g.bits / 8;
        // Whole pixels are moved, so the three bytes of a colour pixel keep their order.
        std::copy_n(from + size_t{sx} * n, n, to + size_t{x} * n);
      }
    }
  }
  return out;
}

// Goes by the ticket, not the payload, so a page requested as JPEG counts as one even if its
// octets do not decode.
bool IsJpegPage(const SentPage& page) { return page.started.ticket.compression == sim::kCompressionJpeg; }

std::vector<uint8_t> ExpectedLines(const SentPage& page) {
  if (!IsJpegPage(page)) return Upright(page.payload, page.geometry, page.orientation);
  const std::vector<uint8_t> decoded = page.geometry.bits == 24 ? jpegtest::DecodeToRgbWithLibjpeg(page.payload)
                                                                : jpegtest::DecodeWithLibjpeg(page.payload);
  return Upright(decoded, page.geometry, page.orientation);
}

::testing::AssertionResult NearLibjpeg(const std::vector<uint8_t>& got, const std::vector<uint8_t>& reference,
                                       bool colour) {
  if (got.size() != reference.size())
    return ::testing::AssertionFailure() << got.size() << " bytes where libjpeg decodes " << reference.size();
  const jpegtest::SampleDifference d = jpegtest::Difference(got, reference);
  // Both limits must hold: the largest catches one bad spot, the mean a slight shift everywhere. A
  // colour page with every sample off by 1 fails on its mean of 1, and a grey page with one sample
  // off by 3 fails on the largest.
  if (d.largest <= (colour ? 6 : 2) && d.mean <= (colour ? 0.5 : 0.35)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "largest difference " << d.largest << " at byte " << d.largest_at
                                       << ", mean " << d.mean;
}

// Failures here are recorded without stopping the test, so callers check Ready(), which reports
// only the lock. A missing ICompression or IADF2 shows up later as E_NOINTERFACE.
HostSession::HostSession(ScanlinkModule& module, const std::u16string& name, uint32_t io_type) {
  scanner_ = module.Create<IScanner>(IID_IScanner);
  if (scanner_ == nullptr) return;
  compression_ = Query<ICompression>(scanner_, IID_ICompression);
  adf_ = Query<IADF2>(scanner_, IID_IADF2);
  std::u16string device = name;
  uint32_t error = 0;
  EXPECT_EQ(scanner_->OpenScannerSession(device.data(), io_type, &handle_, &error), S_OK) << "TERR " << error;
  EXPECT_EQ(Lock(&error), S_OK) << "TERR " << error;
  SCANNER_CAPABILITIES caps{};
  EXPECT_EQ(scanner_->GetScannerCapabilities(handle_, &caps, &error), S_OK) << "TERR " << error;
}

// Unlocks before closing, and skips whatever Unlock or Close already did. Interfaces are released
// last because both calls go through scanner_.
HostSession::~HostSession() {
  uint32_t error = 0;
  if (locked_) {
    EXPECT_EQ(Unlock(&error), S_OK);
  }
  if (handle_ != 0 && !closed_) {
    EXPECT_EQ(scanner_->CloseScannerSession(handle_, &error), S_OK);
  }
  for (IUnknown* i : {static_cast<IUnknown*>(compression_), static_cast<IUnknown*>(adf_),
                      static_cast<IUnknown*>(scanner_)})
    if (i != nullptr) i->Release();
}

HRESULT HostSession::Lock(uint32_t* error) {
  const HRESULT result = scanner_->LockScanner(handle_, 0, kLockWaitMs, error);
  locked_ = result == S_OK;
  return result;
}

// The flag is cleared whatever the call returns, so the destructor does not try a failed unlock
// again.
HRESULT HostSession::Unlock(uint32_t* error) {
  locked_ = false;
  return scanner_->UnlockScanner(handle_, error);
}

HRESULT HostSession::Close(uint32_t* error) {
  locked_ = false;
  closed_ = true;
  return scanner_->CloseScannerSession(handle_, error);
}

// Stops at the first step that does not return S_OK; `info` is filled only by the last one.
HRESULT HostSession::SetUp(uint32_t mode, uint16_t dpi, bool jpeg, uint32_t width, uint32_t length, bool feeder,
                           BUFFER_INFO* info, uint32_t* error) {
  if (compression_ == nullptr) return E_NOINTERFACE;
  HRESULT result = compression_->SetCompressionType(handle_, jpeg ? kCompressionJpeg : kCompressionNone, error);
  if (result != S_OK) return result;
  SCANNER_PARAMETERS p{};
  p.dwWidth = width;
  p.dwLength = length;
  p.dwScanMode = mode;
  // Bits are per channel, so colour also passes 8.
  p.byBitsPerChannel = mode == kModeBw ? 1 : 8;
  p.wXResolution = p.wYResolution = dpi;
  p.wGreyChannel = kGreyNtsc;
  p.wScanMethod = feeder ? 1 : 0;
  result = scanner_->SetScannerParameters(handle_, &p, error);
  if (result != S_OK) return result;
  return scanner_->GetBufferInfo(handle_, &p, info, error);
}

HRESULT HostSession::SetAdfOptions(uint32_t options, uint32_t* error) {
  return adf_ != nullptr ? adf_->SetADFOptions(handle_, options, error) : E_NOINTERFACE;
}

HRESULT HostSession::AdfIsReady(uint8_t* ready, uint32_t* error) {
  return adf_ != nullptr ? adf_->ADFIsReady(handle_, ready, error) : E_NOINTERFACE;
}

HRESULT HostSession::StartScan(uint32_t* error) { return scanner_->StartScan(handle_, error); }
HRESULT HostSession::StopScan(uint32_t* error) { return scanner_->StopScan(handle_, error); }

// The last read's bytes are kept even when it fails, so a test can check the rows delivered before
// a fault. The end of a page arrives as S_OK with a non-zero error, which is why the loop tests
// both.
HostRead HostSession::ReadEx(uint32_t piece) {
  HostRead run;
  std::vector<uint8_t> buffer(piece);
  do {
    uint32_t got = 0;
    run.result = scanner_->ReadScanEx(handle_, buffer.data(), piece, &got, &run.error);
    EXPECT_LE(got, piece);
    run.bytes.insert(run.bytes.end(), buffer.begin(), buffer.begin() + std::min(got, piece));
    ++run.calls;
  } while (run.result == S_OK && run.error == TERR_NONE && run.calls < kMostReads);
  return run;
}

// ReadScan reports no count, so the whole buffer is appended after every call, a failing one
// included: three calls with a piece of 100 give 300 bytes. Callers cut the result to the page's
// size.
HostRead HostSession::ReadFixed(uint32_t piece) {
  HostRead run;
  std::vector<uint8_t> buffer(piece);
  do {
    run.result = scanner_->ReadScan(handle_, buffer.data(), piece, &run.error);
    run.bytes.insert(run.bytes.end(), buffer.begin(), buffer.end());
    ++run.calls;
  } while (run.result == S_OK && run.error == TERR_NONE && run.calls < kMostReads);
  return run;
}

// A failed assertion returns only from this function, so tests wrap the call in
// ASSERT_NO_FATAL_FAILURE. Tests that connect again call TearDown first, so that the old session
// closes while its own scanner still runs.
void PageLinkTest::Connect(sim::Config config, sim::PageData page_data) {
  device_ = std::make_unique<RecordingScanner>(GetParam(), std::move(config), std::move(page_data));
  ASSERT_TRUE(device_->Start());
  Open();
}

void PageLinkTest::Open() {
  host_ = std::make_unique<HostSession>(module_, device_->SessionName(), device_->IoType());
  ASSERT_TRUE(host_->Ready());
}

// Also works before the first Connect, when both pointers are null; tests call it at the top of
// each row.
void PageLinkTest::TearDown() {
  host_.reset();
  device_.reset();
  unsetenv("SCANLINK_BOOTSTRAP_PORT");
}

std::string LinkName(const ::testing::TestParamInfo<Link>& info) {
  return info.param == Link::kUsb ? "Usb" : "Network";
}
