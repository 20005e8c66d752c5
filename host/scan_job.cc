#include "scan_job.h"

#include "devices.h"
#include "page_file.h"
#include "report.h"

#include "scanlink/interfaces.h"
#include "scanlink/records.h"
#include "scanlink/results.h"
#include "scanlink/values.h"

#include <strings.h>
#include <unistd.h>

#include <optional>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLockTimeoutMs = 30000;
constexpr uint32_t kReadLines = 64;  // lines asked for per read

// Widens UTF-8 (already checked) to the host interface's UTF-16.
std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i++]);
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = c & (more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F);
    for (int k = 0; k < more && i < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Truncated, as the component converts: A4's 297 mm stays within a 3507-unit platen.
uint32_t MmTo300(double mm) { return static_cast<uint32_t>(mm * 300.0 / 25.4); }

template <class I>
I* Query(IScanner* scanner, REFIID iid) {
  void* out = nullptr;
  return SUCCEEDED(scanner->QueryInterface(iid, &out)) ? static_cast<I*>(out) : nullptr;
}

// A locked session on one device; unlocked, closed and released on the way out.
class Session {
 public:
  explicit Session(std::FILE* log) : log_(log) {}
  ~Session() {
    uint32_t error = 0;
    if (locked_) {
      const HRESULT unlocked = scanner_->UnlockScanner(handle_, &error);
      Report(log_, "UnlockScanner", unlocked, error);
    }
    if (handle_ != 0) {
      const HRESULT closed = scanner_->CloseScannerSession(handle_, &error);
      Report(log_, "CloseScannerSession", closed, error);
    }
    for (IUnknown* i : {static_cast<IUnknown*>(compression_), static_cast<IUnknown*>(adf_)})
      if (i != nullptr) i->Release();
    if (scanner_ != nullptr) scanner_->Release();
  }

  bool Open(Module& module, const Device& device) {
    IClassFactory* factory = nullptr;
    if (!Report(log_, "DllGetClassObject",
                module.get_class_object(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
      return false;
    const bool made = Report(log_, "CreateInstance",
                             factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner_)));
    factory->Release();
    if (!made) return false;
    compression_ = Query<ICompression>(scanner_, IID_ICompression);
    adf_ = Query<IADF2>(scanner_, IID_IADF2);
    std::u16string name = Widen(device.name);
    uint32_t error = 0;
    const HRESULT opened = scanner_->OpenScannerSession(name.data(), device.io_type, &handle_, &error);
    if (!Report(log_, "OpenScannerSession", opened, error)) return false;
    const HRESULT locked = scanner_->LockScanner(handle_, kLockTypeProcess, kLockTimeoutMs, &error);
    locked_ = Report(log_, "LockScanner", locked, error);
    return locked_;
  }

  // Runs one call that takes the handle and the error code; false on failure.
  template <class Call>
  bool Do(const char* name, Call call) {
    uint32_t error = 0;
    const HRESULT result = call(handle_, &error);
    last_error_ = error;
    return Report(log_, name, result, error);
  }

  // One read of page data: the HRESULT, with the count and the code.
  HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* got, uint32_t* error) {
    const HRESULT result = scanner_->ReadScanEx(handle_, buffer, size, got, error);
    last_error_ = *error;
    return result;
  }

  IScanner* scanner() const { return scanner_; }
  ICompression* compression() const { return compression_; }
  IADF2* adf() const { return adf_; }
  uint32_t last_error() const { return last_error_; }

 private:
  std::FILE* log_;
  IScanner* scanner_ = nullptr;
  ICompression* compression_ = nullptr;
  IADF2* adf_ = nullptr;
  uint32_t handle_ = 0;
  bool locked_ = false;
  uint32_t last_error_ = 0;
};

class Progress {
 public:
  Progress(bool on, uint32_t page) : on_(on), page_(page) {}
  void Show(uint64_t done, uint64_t total) {
    if (!on_ || total == 0) return;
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
    on_ = false;
  }
  ~Progress() { Done(); }

 private:
  bool on_;
  uint32_t page_;
  int last_ = -1;
};

std::string PagePath(const Options& o, uint32_t page) {
  if (!o.batch) return o.output;
  char name[4096];
  std::snprintf(name, sizeof name, o.batch->c_str(), page);  // NOLINT: the user's own pattern, with one %d
  return name;
}

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

Format FormatFor(const Options& o, const std::string& path) {
  if (o.format) return *o.format;
  return EndsWith(path, ".png") ? Format::kPng : Format::kPnm;
}

SCANNER_PARAMETERS Parameters(const Options& o, uint32_t max_width, uint32_t max_height) {
  SCANNER_PARAMETERS p{};
  p.dwLeft = MmTo300(o.left_mm);
  p.dwTop = MmTo300(o.top_mm);
  p.dwWidth = o.width_mm ? MmTo300(*o.width_mm) : (max_width > p.dwLeft ? max_width - p.dwLeft : 0);
  p.dwLength = o.height_mm ? MmTo300(*o.height_mm) : (max_height > p.dwTop ? max_height - p.dwTop : 0);
  p.dwScanMode = o.mode == Mode::kColor ? COLOR : o.mode == Mode::kGray ? GREYSCALE : BW;
  p.byBitsPerChannel = o.mode == Mode::kLineart ? 1 : 8;
  p.wXResolution = p.wYResolution = static_cast<uint16_t>(o.resolution);
  p.wGreyChannel = T_GREY_NTSC;
  p.wScanMethod = o.source == Source::kFlatbed ? SCAN_METHOD_FLATBED : SCAN_METHOD_FEEDER;
  return p;
}

// Reads one page to its end (TERR 15) into `file`. False on a failed read
// or write.
bool ReadPage(Session& s, const BUFFER_INFO& info, PageFile& file, Progress& progress, std::FILE* log) {
  const uint32_t bpl = info.dwBytesPerLine;
  std::vector<uint8_t> buffer(static_cast<size_t>(bpl) * kReadLines);
  const uint64_t total = uint64_t{bpl} * info.dwPixelHeight;
  uint64_t done = 0;
  std::vector<uint8_t> carry;  // a part row left from the last read
  for (;;) {
    uint32_t got = 0, error = 0;
    const HRESULT result = s.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got, &error);
    if (FAILED(result) || (error != TERR_NONE && error != TERR_SCANNER_END_OF_PAGE)) {
      progress.Done();
      Report(log, "ReadScanEx", result, error);
      return false;
    }
    carry.insert(carry.end(), buffer.begin(), buffer.begin() + got);
    const size_t whole = carry.size() / bpl * bpl;
    if (!file.WriteRows({carry.data(), whole})) return false;
    carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
    done += got;
    progress.Show(done, total);
    if (error == TERR_SCANNER_END_OF_PAGE) {
      progress.Show(total, total);
      progress.Done();
      return Report(log, "ReadScanEx", result, error);
    }
  }
}

bool SetUp(Session& s, const Options& o, SCANNER_PARAMETERS& params, BUFFER_INFO& info) {
  IScanner* scanner = s.scanner();
  SCANNER_CAPABILITIES caps{};
  if (!s.Do("GetScannerCapabilities", [&](uint32_t h, uint32_t* e) { return scanner->GetScannerCapabilities(h, &caps, e); }))
    return false;
  uint32_t max_width = caps.dwMaximumWidth, max_height = caps.dwMaximumHeight;
  if (o.source != Source::kFlatbed) {
    if (s.adf() == nullptr) return false;
    ADF_CAPABILITIES adf{};
    if (!s.Do("GetADFCapabilities", [&](uint32_t h, uint32_t* e) { return s.adf()->GetADFCapabilities(h, &adf, e); }))
      return false;
    max_width = adf.dwMaximumWidth;
    max_height = adf.dwMaximumHeight;
    const uint32_t options = T_ADF_MULTIPAGE_FLOW | (o.source == Source::kAdfDuplex ? T_ADF_DUPLEX : 0);
    if (!s.Do("SetADFOptions", [&](uint32_t h, uint32_t* e) { return s.adf()->SetADFOptions(h, options, e); }))
      return false;
  }
  const bool jpeg = o.jpeg.value_or(o.mode != Mode::kLineart);
  if (s.compression() != nullptr &&
      !s.Do("SetCompressionType", [&](uint32_t h, uint32_t* e) {
        return s.compression()->SetCompressionType(h, jpeg ? T_COMPRESSION_JPEG : T_COMPRESSION_NONE, e);
      }))
    return false;
  params = Parameters(o, max_width, max_height);
  if (!s.Do("SetScannerParameters", [&](uint32_t h, uint32_t* e) { return scanner->SetScannerParameters(h, &params, e); }))
    return false;
  return s.Do("GetBufferInfo", [&](uint32_t h, uint32_t* e) { return scanner->GetBufferInfo(h, &params, &info, e); });
}

// Whether the feeder holds another sheet for the next page of the batch.
bool FeederReady(Session& s) {
  uint8_t ready = 0;
  return s.Do("ADFIsReady", [&](uint32_t h, uint32_t* e) { return s.adf()->ADFIsReady(h, &ready, e); }) && ready != 0 &&
         s.last_error() == TERR_NONE;
}


}  // namespace

int RunScan(Module& module, const Options& o, const Device& device) {
  std::FILE* log = stderr;
  Session s(log);
  if (!s.Open(module, device)) return 1;
  SCANNER_PARAMETERS params{};
  BUFFER_INFO info{};
  if (!SetUp(s, o, params, info)) return 1;
  const PageShape shape{info.dwPixelWidth, info.dwPixelHeight, info.dwBytesPerLine, o.mode};
  const bool feeder = o.source != Source::kFlatbed;
  for (uint32_t page = 1;; ++page) {
    if (page > 1 && !FeederReady(s)) break;
    if (!s.Do("StartScan", [&](uint32_t h, uint32_t* e) { return s.scanner()->StartScan(h, e); })) {
      if (page > 1 && s.last_error() == TERR_ADF_EMPTY) break;
      return 1;
    }
    const std::string path = PagePath(o, page);
    std::string error;
    std::unique_ptr<PageFile> file = OpenPageFile(path, FormatFor(o, path), shape, error);
    if (file == nullptr) {
      std::fprintf(stderr, "scanhost: %s\n", error.c_str());
      s.Do("StopScan", [&](uint32_t h, uint32_t* e) { return s.scanner()->StopScan(h, e); });
      return 1;
    }
    bool ok = false;
    {
      Progress progress(o.progress, page);
      ok = ReadPage(s, info, *file, progress, log);
    }
    if (!ok) {
      s.Do("StopScan", [&](uint32_t h, uint32_t* e) { return s.scanner()->StopScan(h, e); });
      return 1;
    }
    if (!file->Finish()) {
      std::fprintf(stderr, "scanhost: cannot finish %s\n", path.empty() ? "the page" : path.c_str());
      return 1;
    }
    std::fprintf(stderr, "scanhost: page %u: %u x %u pixels%s%s\n", page, info.dwPixelWidth, info.dwPixelHeight,
                 path.empty() ? "" : " -> ", path.c_str());
    if (!feeder || !o.batch) break;
  }
  return 0;
}

int RunCapabilities(Module& module, const Device& device) {
  Session s(stdout);
  if (!s.Open(module, device)) return 1;
  SCANNER_CAPABILITIES caps{};
  if (!s.Do("GetScannerCapabilities",
            [&](uint32_t h, uint32_t* e) { return s.scanner()->GetScannerCapabilities(h, &caps, e); }))
    return 1;
  char model[17] = {};
  std::memcpy(model, caps.byModelNumber, 16);
  std::printf("model: %s\n", model);
  std::printf("optical resolution: %u dpi; %u to %u x %u dpi\n", caps.wOpticalResolution, caps.wMinimumResolution,
              caps.wMaximumXResolution, caps.wMaximumYResolution);
  std::printf("area: %u x %u (1/300 in) = %.1f x %.1f mm\n", caps.dwMaximumWidth, caps.dwMaximumHeight,
              caps.dwMaximumWidth * 25.4 / 300, caps.dwMaximumHeight * 25.4 / 300);
  std::printf("scan modes: %s%s%s\n", caps.dwScanModesSupported & COLOR ? "Color " : "",
              caps.dwScanModesSupported & GREYSCALE ? "Gray " : "", caps.dwScanModesSupported & BW ? "Lineart" : "");
  if (s.adf() != nullptr) {
    ADF2_CAPABILITIES adf{};
    if (s.Do("GetADF2Capabilities", [&](uint32_t h, uint32_t* e) { return s.adf()->GetADF2Capabilities(h, &adf, e); }))
      std::printf("feeder: %s%s\n", adf.byHasADF ? "yes" : "no",
                  adf.byHasADF && (adf.dwADFOptionsSupported & T_ADF_DUPLEX) ? ", duplex" : "");
  }
  return 0;
}

int RunSession(Module& module, const std::string& name, uint32_t io_type) {
  IClassFactory* factory = nullptr;
  if (!Report(stdout, "DllGetClassObject",
              module.get_class_object(CLSID_scanner, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return 1;
  IScanner* scanner = nullptr;
  bool ok = Report(stdout, "CreateInstance", factory->CreateInstance(nullptr, IID_IScanner, reinterpret_cast<void**>(&scanner)));
  factory->Release();
  if (!ok) return 1;
  std::u16string wide = Widen(name);
  uint32_t handle = 0, error = 0;
  // The error code is read after each call returns.
  const HRESULT opened = scanner->OpenScannerSession(wide.data(), io_type, &handle, &error);
  ok = Report(stdout, "OpenScannerSession", opened, error);
  std::printf("session handle: 0x%X\n", handle);
  if (handle != 0) {
    const HRESULT closed = scanner->CloseScannerSession(handle, &error);
    ok = Report(stdout, "CloseScannerSession", closed, error) && ok;
  }
  scanner->Release();
  return ok ? 0 : 1;
}

std::optional<Device> ResolveDevice(const Options& o) {
  std::optional<Device> device = FindDevice(o.device);
  if (!device) {
    std::fprintf(stderr, "scanhost: %s\n",
                 o.device.empty() ? "no scanner is added; add one with --add-device"
                                  : ("no such device: " + o.device + " (scanhost -L lists them)").c_str());
  }
  return device;
}
