#include "page_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct FileCloser {
  bool owned;
  void operator()(std::FILE* f) const {
    if (owned) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The row of a white page in the scanner's layout (1 is white in black and
// white rows).
std::vector<uint8_t> WhiteRow(const PageShape& s) { return std::vector<uint8_t>(s.bytes_per_line, 0xFF); }

// How many octets of each scanner row go into the file.
size_t FileRowBytes(const PageShape& s) {
  const size_t pixels = s.width;
  switch (s.mode) {
    case Mode::kColor: return pixels * 3;
    case Mode::kGray: return pixels;
    case Mode::kLineart: return (pixels + 7) / 8;
  }
  return 0;
}

class PageFileBase : public PageFile {
 public:
  PageFileBase(File file, const PageShape& shape) : file_(std::move(file)), shape_(shape) {}

  bool WriteRows(std::span<const uint8_t> rows) override {
    const size_t bpl = shape_.bytes_per_line;
    for (size_t at = 0; bpl > 0 && at + bpl <= rows.size() && written_ < shape_.height; at += bpl, ++written_)
      if (!Row(rows.data() + at)) return false;
    return true;
  }

  bool Finish() override {
    const std::vector<uint8_t> white = WhiteRow(shape_);
    while (written_ < shape_.height)
      if (!WriteRows(white)) return false;
    return Close();
  }

 protected:
  virtual bool Row(const uint8_t* row) = 0;
  virtual bool Close() { return std::fflush(file_.get()) == 0 && !std::ferror(file_.get()); }

  File file_;
  const PageShape shape_;
  uint32_t written_ = 0;
};

class PnmFile : public PageFileBase {
 public:
  PnmFile(File file, const PageShape& shape) : PageFileBase(std::move(file), shape), row_(FileRowBytes(shape)) {
    const char* magic = shape.mode == Mode::kColor ? "P6" : shape.mode == Mode::kGray ? "P5" : "P4";
    std::fprintf(file_.get(), "%s\n%u %u\n", magic, shape.width, shape.height);
    if (shape.mode != Mode::kLineart) std::fprintf(file_.get(), "255\n");
  }

 protected:
  bool Row(const uint8_t* row) override {
    std::memcpy(row_.data(), row, row_.size());
    if (shape_.mode == Mode::kLineart)
      for (uint8_t& b : row_) b = static_cast<uint8_t>(~b);  // PBM's 1 is black
    return std::fwrite(row_.data(), 1, row_.size(), file_.get()) == row_.size();
  }

 private:
  std::vector<uint8_t> row_;
};

// libpng reports errors by longjmp; it stays inside these few calls, which
// hold no C++ objects of their own.
class PngFile : public PageFileBase {
 public:
  PngFile(File file, const PageShape& shape) : PageFileBase(std::move(file), shape) {}
  ~PngFile() override { png_destroy_write_struct(&png_, &info_); }

  bool Start() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png_ == nullptr) return false;
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr || setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, file_.get());
    const int color = shape_.mode == Mode::kColor ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png_, info_, shape_.width, shape_.height, shape_.mode == Mode::kLineart ? 1 : 8, color,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_, info_);
    return true;
  }

 protected:
  bool Row(const uint8_t* row) override {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_row(png_, row);  // PNG's grey 1 is white too
    return true;
  }
  bool Close() override {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_write_end(png_, info_);
    return PageFileBase::Close();
  }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

std::FILE* page_stdout = stdout;

}  // namespace

void KeepStandardOutputForPages() {
  std::fflush(stdout);
  const int kept = dup(STDOUT_FILENO);
  if (kept < 0) return;
  if (std::FILE* out = fdopen(kept, "wb")) {
    page_stdout = out;
    dup2(STDERR_FILENO, STDOUT_FILENO);
  } else {
    close(kept);
  }
}

std::unique_ptr<PageFile> OpenPageFile(const std::string& path, Format format, const PageShape& shape,
                                       std::string& error) {
  // The shape comes from the device: a line longer than any real scanner's
  // (A4 at 2400 dpi, 16-bit colour, is under 120 KiB) would only size buffers.
  constexpr uint32_t kMaxBytesPerLine = 1u << 20;
  if (shape.width == 0 || shape.height == 0 || shape.bytes_per_line < FileRowBytes(shape) ||
      shape.bytes_per_line > kMaxBytesPerLine) {
    error = "the scanner reported a page of " + std::to_string(shape.width) + " x " + std::to_string(shape.height) +
            " pixels with " + std::to_string(shape.bytes_per_line) + " bytes a line";
    return nullptr;
  }
  File file(path.empty() ? page_stdout : std::fopen(path.c_str(), "wb"), FileCloser{!path.empty()});
  if (file == nullptr) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (format == Format::kPnm) return std::make_unique<PnmFile>(std::move(file), shape);
  auto png = std::make_unique<PngFile>(std::move(file), shape);
  if (!png->Start()) {
    error = "libpng cannot start " + (path.empty() ? std::string("the page") : path);
    return nullptr;
  }
  return png;
}
