/*
 * Takes a scan from a chosen device to written pages. RunScan opens a Session, lets SetUp check
 * the options and send the settings, then loops: start a page, pull its rows through ReadPage into
 * a PageFile, finish it and commit it. The BUFFER_INFO that SetUp fills sizes both the read buffer
 * and the page writer, so it has to be there before the first page. ReadLimits and SetUp say why
 * they fail and return the exit status, which the caller only passes on. The Session is a local of
 * RunScan, so each return unlocks and closes it.
 */
#include "scan_job.h"

#include "interrupt.h"
#include "output_file.h"
#include "page_file.h"
#include "page_names.h"
#include "sentences.h"
#include "session.h"
#include "source_limits.h"
#include "standard_output.h"

#include "scanlink/records.h"
#include "scanlink/results.h"
#include "scanlink/values.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kReadLines = 64;  // lines asked for per read

// A bar on standard error, redrawn in place with a carriage return. last_ starts at -1 so that 0%
// still counts as a change, and so that Done can tell whether a bar was drawn at all.
class Progress {
 public:
  Progress(bool on, uint32_t page) : on_(on), page_(page) {}
  void Show(uint64_t done, uint64_t total) {
    if (!on_ || total == 0) return;
    // Capped at 100, as more bytes may arrive than the total foresaw. 96 of 640 bytes gives 15%,
    // which fills 15 * 40 / 100 = 6 of the 40 cells.
    const int percent = static_cast<int>(std::min<uint64_t>(done * 100 / total, 100));
    if (percent == last_) return;
    last_ = percent;
    char bar[41];
    const int filled = percent * 40 / 100;
    std::memset(bar, '#', static_cast<size_t>(filled));
    std::memset(bar + filled, ' ', static_cast<size_t>(40 - filled));
    bar[40] = '\0';
    std::fprintf(stderr, "\rpage %u [%s] %3d%%", page_, bar, percent);
    std::fflush(stderr);
  }
  // Ends the bar's line, so that what is printed next starts a line of its own.
  void Done() {
    if (on_ && last_ >= 0) std::fprintf(stderr, "\n");
    // Makes a second call do nothing: ReadPage ends the bar before an error sentence, and the
    // destructor calls this again.
    on_ = false;
  }
  ~Progress() { Done(); }

 private:
  bool on_;
  uint32_t page_;
  int last_ = -1;
};

std::string PageFileName(const Options& o, uint32_t page) { return o.batch ? PageName(*o.batch, page) : o.output; }

SCANNER_PARAMETERS Parameters(const Options& o, const SourceLimits& limits) {
  SCANNER_PARAMETERS p{};
  const Area area = AreaOf(o, limits);
  p.dwLeft = area.left;
  p.dwTop = area.top;
  p.dwWidth = area.width;
  p.dwLength = area.height;
  p.dwScanMode = o.mode == Mode::kColor ? COLOR : o.mode == Mode::kGray ? GREYSCALE : BW;
  // One bit for lineart; gray and each channel of color take 8.
  p.byBitsPerChannel = o.mode == Mode::kLineart ? 1 : 8;
  // SetUp has run Unoffered by now, so the resolution lies within the source's limits when it is
  // narrowed to 16 bits.
  p.wXResolution = p.wYResolution = static_cast<uint16_t>(o.resolution);
  p.wGreyChannel = T_GREY_NTSC;
  p.wScanMethod = o.source == Source::kFlatbed ? SCAN_METHOD_FLATBED : SCAN_METHOD_FEEDER;
  return p;
}

// Reads one page to its end (TERR 15) into `file`. False after saying why,
// or when interrupted.
bool ReadPage(Session& s, const BUFFER_INFO& info, PageFile& file, Progress& progress, uint32_t page) {
  const uint32_t bpl = info.dwBytesPerLine;
  std::vector<uint8_t> buffer(static_cast<size_t>(bpl) * kReadLines);
  const uint64_t total = uint64_t{bpl} * info.dwPixelHeight;
  uint64_t done = 0;
  std::vector<uint8_t> carry;  // a part row left from the last read
  for (;;) {
    uint32_t got = 0;
    const CallResult r = s.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    // A call can succeed and still carry an error code. End of page is no failure: the bytes that
    // came with it are still written below.
    if (!r.ok() || (r.error != TERR_NONE && r.error != TERR_SCANNER_END_OF_PAGE)) {
      progress.Done();
      const std::string& name = s.device().description;
      Say(r.result == E_FAIL && r.error == TERR_SCANNER_COMMUNICATION_FAILED
              ? name + " stopped answering during page " + std::to_string(page)
              : "page " + std::to_string(page) + " of " + name + " failed (" + Reason(r.result, r.error) + ")");
      return false;
    }
    carry.insert(carry.end(), buffer.begin(), buffer.begin() + got);
    // Only whole rows go to the writer. With 100 bytes per line and 250 held, 250 / 100 * 100 =
    // 200 are written and 50 wait in `carry` for the next read.
    const size_t whole = carry.size() / bpl * bpl;
    if (!file.WriteRows({carry.data(), whole})) {
      progress.Done();
      Say(file.error());
      return false;
    }
    carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
    done += got;
    progress.Show(done, total);
    // The scanner's code ends the page, not the byte count, so the bar is filled here even if
    // fewer bytes came than `total`.
    if (r.error == TERR_SCANNER_END_OF_PAGE) {
      progress.Show(total, total);
      return true;
    }
    // Looked at between reads, so a read under way returns first. Nothing is said here, as main
    // prints "interrupted".
    if (InterruptSignal() != 0) return false;
  }
}

// The limits of the source the options choose; 0, or the status to end with
// after saying why.
int ReadLimits(Session& s, const Options& o, SourceLimits& limits) {
  const std::string& name = s.device().description;
  auto unreadable = [&](const CallResult& r) {
    Say("cannot read what " + name + " can do (" + Reason(r.result, r.error) + ")");
    return 1;
  };
  SCANNER_CAPABILITIES caps{};
  CallResult r = s.Do("GetScannerCapabilities",
                      [&](uint32_t h, uint32_t* e) { return s.scanner()->GetScannerCapabilities(h, &caps, e); });
  if (!r.ok()) return unreadable(r);
  limits = FlatbedLimits(caps);
  if (o.source == Source::kFlatbed) return 0;
  ADF2_CAPABILITIES adf{};
  // Without the feeder interface `adf` stays zeroed, byHasADF is 0, and the source is reported
  // below as missing, with status 2.
  if (s.adf() != nullptr) {
    r = s.Do("GetADF2Capabilities", [&](uint32_t h, uint32_t* e) { return s.adf()->GetADF2Capabilities(h, &adf, e); });
    if (!r.ok()) return unreadable(r);
  }
  limits = FeederLimits(adf);
  if (!limits.present) {
    Say(name + " has no feeder");
    return 2;
  }
  if (o.source != Source::kAdfDuplex) return 0;
  if (!limits.duplex) {
    Say("the feeder of " + name + " does not scan both sides");
    return 2;
  }
  // Replaces the largest width and height with the duplex ones, so Unoffered and AreaOf need no
  // duplex case of their own.
  limits = DuplexLimits(limits);
  return 0;
}

// Checks the options against the source and sets the scan up; 0, or the
// status to end with after saying why.
int SetUp(Session& s, const Options& o, BUFFER_INFO& info) {
  SourceLimits limits;
  if (const int status = ReadLimits(s, o, limits); status != 0) return status;
  if (const std::string why = Unoffered(o, limits); !why.empty()) {
    Say(why);
    return 2;
  }
  // Starts as S_OK, so a flatbed scan passes the first r.ok() without a call. From then on a step
  // runs only if the one before it succeeded, and the sentence at the end reports the call that
  // failed.
  CallResult r;
  if (o.source != Source::kFlatbed) {
    const uint32_t options = T_ADF_MULTIPAGE_FLOW | (o.source == Source::kAdfDuplex ? T_ADF_DUPLEX : 0);
    // adf() is not null here: ReadLimits has already turned away a feeder source without that
    // interface.
    r = s.Do("SetADFOptions", [&](uint32_t h, uint32_t* e) { return s.adf()->SetADFOptions(h, options, e); });
  }
  // Without an explicit choice, color and gray are asked for as JPEG and lineart uncompressed.
  const bool jpeg = o.jpeg.value_or(o.mode != Mode::kLineart);
  if (r.ok() && s.compression() != nullptr)
    r = s.Do("SetCompressionType", [&](uint32_t h, uint32_t* e) {
      return s.compression()->SetCompressionType(h, jpeg ? T_COMPRESSION_JPEG : T_COMPRESSION_NONE, e);
    });
  SCANNER_PARAMETERS params = Parameters(o, limits);
  if (r.ok())
    r = s.Do("SetScannerParameters",
             [&](uint32_t h, uint32_t* e) { return s.scanner()->SetScannerParameters(h, &params, e); });
  if (r.ok())
    r = s.Do("GetBufferInfo", [&](uint32_t h, uint32_t* e) { return s.scanner()->GetBufferInfo(h, &params, &info, e); });
  if (r.ok()) return 0;
  Say(s.device().description + " refused the scan settings (" + Reason(r.result, r.error) + ")");
  return 1;
}

// Whether the feeder holds another sheet for the next page of the batch.
bool FeederReady(Session& s) {
  // A failed call or any error code counts as "no more sheets", which ends the batch in RunScan
  // with status 0.
  uint8_t ready = 0;
  const CallResult r =
      s.Do("ADFIsReady", [&](uint32_t h, uint32_t* e) { return s.adf()->ADFIsReady(h, &ready, e); });
  return r.ok() && ready != 0 && r.error == TERR_NONE;
}

}  // namespace

bool OutputWritable(const Options& o) {
  std::string error;
  // No batch and no output name means standard output, which has no file to check.
  if (!o.batch && o.output.empty()) return true;
  if (OutputFile::Check(PageFileName(o, 1), error)) return true;
  Say(error);
  return false;
}

int RunScan(Module& module, const Options& o, const Device& device) {
  const bool to_files = o.batch || !o.output.empty();
  std::string error;
  Session s(o.verbose ? stderr : nullptr, device);
  if (!s.Open(module)) return 1;
  BUFFER_INFO info{};
  if (const int status = SetUp(s, o, info); status != 0) return status;
  const PageShape shape{info.dwPixelWidth, info.dwPixelHeight, info.dwBytesPerLine, o.mode};
  const bool feeder = o.source != Source::kFlatbed;
  // Ends a job that is open on the scanner. The call's own result is only traced, since the status
  // is 1 either way.
  auto stop = [&] {
    s.Do("StopScan", [&](uint32_t h, uint32_t* e) { return s.scanner()->StopScan(h, e); });
    return 1;
  };
  // Before page 1 starts, the scanner has no job to stop and a failure returns 1 directly; from
  // page 2 on the job is open, and the same failures go through stop().
  for (uint32_t page = 1;; ++page) {
    // A feeder's job stays open between its pages.
    if (InterruptSignal() != 0) return page > 1 ? stop() : 1;
    if (page > 1 && !FeederReady(s)) return 0;
    // Made once the scanner is ours, so that a second scanhost waiting for
    // it never touches this one's file.
    std::unique_ptr<OutputFile> file;
    if (to_files && (file = OutputFile::Open(PageFileName(o, page), error)) == nullptr) {
      Say(error);
      return page > 1 ? stop() : 1;
    }
    const CallResult started = s.Do("StartScan", [&](uint32_t h, uint32_t* e) { return s.scanner()->StartScan(h, e); });
    if (!started.ok()) {
      // On a later page an empty feeder is the normal end of a batch; on page 1 it is a failure.
      if (page > 1 && started.error == TERR_ADF_EMPTY) return 0;
      Say(device.description + " did not start page " + std::to_string(page) + " (" +
          Reason(started.result, started.error) + ")");
      return 1;
    }
    const std::string name = file != nullptr ? file->name() : "standard output";
    const std::unique_ptr<PageFile> writer =
        OpenPageFile(file != nullptr ? file->stream() : Out(), name, o.format, shape, error);
    if (writer == nullptr) {
      Say(error);
      return stop();
    }
    bool whole = false;
    {
      // The inner block destroys the bar, and so ends its line, before a later sentence is
      // printed.
      Progress progress(o.progress, page);
      whole = ReadPage(s, info, *writer, progress, page);
    }
    if (!whole) return stop();
    if (!writer->Finish()) {
      Say(writer->error());
      return stop();
    }
    // Reached only once the writer has finished; the earlier returns drop `file` without a Commit.
    if (file != nullptr && !file->Commit(error)) {
      Say(error);
      return stop();
    }
    std::fprintf(stderr, "scanhost: page %u: %u x %u pixels%s%s\n", page, info.dwPixelWidth, info.dwPixelHeight,
                 to_files ? " -> " : "", to_files ? name.c_str() : "");
    // Only a feeder with a batch goes on to another page.
    if (!feeder || !o.batch) return 0;
  }
}

std::optional<Device> ResolveDevice(const Options& o, int& status) {
  std::string error;
  std::optional<Device> device = FindDevice(o.device, error);
  if (device) return device;
  // An error text means the lookup itself failed, status 1; no text means that nothing matched,
  // status 2.
  status = error.empty() ? 2 : 1;
  Say(!error.empty()      ? error
      : o.device.empty() ? "no scanner is added; add one with --add-device"
                          : "no such device: " + o.device + " (scanhost -L lists them)");
  return std::nullopt;
}
