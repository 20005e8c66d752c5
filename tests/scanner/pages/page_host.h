// A host's side of a scan through libscanlink.so's exports, and the
// simulated scanner's side of the same pages: the scanner registered by name
// as the installer would register it (network or USB), a locked session on
// it, and every page the scanner put on the data channel kept, so that the
// lines the host reads can be compared with what was sent.
#pragma once
#include "loaded_module.h"

#include "scanlink/records.h"

#include "sim/page_source.h"
#include "sim/scanner.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

enum class Link : uint8_t { kNetwork, kUsb };

// A page as the scanner sent it, read back from its data-channel octets.
struct SentPage {
  sim::StartedPage started;
  sim::PageGeometry geometry;
  std::vector<uint8_t> payload;  // the packets' buffers, one after the other
  uint32_t orientation = 1;      // of the first packet
  bool whole = false;            // the last packet ended the page or the job
};

// The simulated scanner with a data channel that follows a script the test
// may change between pages, keeping every page it pushes.
class RecordingScanner {
 public:
  // Pages come from `script`; `page_data`, when given, replaces it.
  RecordingScanner(Link link, sim::Config config = {}, sim::PageData page_data = {});
  bool Start();

  void SetScript(const sim::PageScript& script);
  // The pages pushed so far, in order.
  std::vector<SentPage> Sent() const;
  size_t Requests(const std::string& operation) const;

  // What a host opens a session on, and its I/O type.
  std::u16string SessionName() const;
  uint32_t IoType() const { return link_ == Link::kUsb ? 1u : 5u; }
  sim::Scanner& scanner() { return *scanner_; }

 private:
  sim::PagePush Push(const sim::StartedPage& page);

  Link link_;
  std::string name_;
  sim::PageData page_data_;
  mutable std::mutex mutex_;
  sim::PageScript script_;
  std::vector<std::pair<sim::StartedPage, std::vector<uint8_t>>> pushed_;
  std::unique_ptr<sim::Scanner> scanner_;
};

// Reads a pushed page back: packets until the end of the page or the job.
SentPage ReadSentPage(const sim::StartedPage& started, const std::vector<uint8_t>& octets);

// The page as the host is to see it: the device's turn undone.
std::vector<uint8_t> Upright(const std::vector<uint8_t>& pixels, const sim::PageGeometry& g, uint32_t orientation);
// The lines a host is to read for a sent page: the raw payload, or libjpeg's
// decoding of the JPEG payload, turned upright.
std::vector<uint8_t> ExpectedLines(const SentPage& page);
bool IsJpegPage(const SentPage& page);

// Within the JPEG decoder's tolerance of libjpeg's decode: the largest and
// the mean difference per sample; colour pages allow more (the colour
// conversion rounds on its own).
::testing::AssertionResult NearLibjpeg(const std::vector<uint8_t>& got, const std::vector<uint8_t>& reference,
                                       bool colour);

// One read's outcome as the host sees it.
struct HostRead {
  HRESULT result = S_OK;
  uint32_t error = 0;
  std::vector<uint8_t> bytes;
  int calls = 0;
};

// A host's session on one scanner: opened, locked and its capabilities read;
// unlocked and closed at the end.
class HostSession {
 public:
  HostSession(ScanlinkModule& module, const std::u16string& name, uint32_t io_type);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  bool Ready() const { return locked_; }
  HRESULT Lock(uint32_t* error);
  HRESULT Unlock(uint32_t* error);
  // Closes the session; nothing is left to unlock or close at the end.
  HRESULT Close(uint32_t* error);

  // Compression, parameters and buffer info for an area of `width` x `length`
  // (1/300 inch) in `mode` at `dpi`, from the platen or the feeder.
  HRESULT SetUp(uint32_t mode, uint16_t dpi, bool jpeg, uint32_t width, uint32_t length, bool feeder,
                BUFFER_INFO* info, uint32_t* error);
  HRESULT SetAdfOptions(uint32_t options, uint32_t* error);
  HRESULT AdfIsReady(uint8_t* ready, uint32_t* error);
  HRESULT StartScan(uint32_t* error);
  HRESULT StopScan(uint32_t* error);
  // Reads with ReadScanEx in pieces of `piece` until a read ends the page
  // (TERR 15) or fails.
  HostRead ReadEx(uint32_t piece);
  // Reads with ReadScan in pieces of `piece` the same way: every read fills
  // the whole piece, the page's end padded with 0xFF.
  HostRead ReadFixed(uint32_t piece);
  IScanner* scanner() const { return scanner_; }
  uint32_t handle() const { return handle_; }

 private:
  IScanner* scanner_ = nullptr;
  ICompression* compression_ = nullptr;
  IADF2* adf_ = nullptr;
  uint32_t handle_ = 0;
  bool locked_ = false;
  bool closed_ = false;
};

// Colour, grey and black and white as SCANNER_PARAMETERS names them.
inline constexpr uint32_t kModeColor = 0x1, kModeGrey = 0x2, kModeBw = 0x4;

// A page test over the link it is instantiated with: the scanner, and a
// locked session of the host on it.
class PageLinkTest : public ModuleTest, public ::testing::WithParamInterface<Link> {
 protected:
  // Starts the scanner and opens a locked session on it.
  void Connect(sim::Config config = {}, sim::PageData page_data = {});
  // Opens a locked session on the running scanner, in place of the last one.
  void Open();
  void TearDown() override;

  std::unique_ptr<RecordingScanner> device_;
  std::unique_ptr<HostSession> host_;
};

// "Network" or "Usb", for the instances' names.
std::string LinkName(const ::testing::TestParamInfo<Link>& info);
