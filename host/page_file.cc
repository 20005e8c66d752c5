#include "page_file.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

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
  PageFileBase(std::FILE* file, const std::string& name, const PageShape& shape)
      : file_(file), name_(name), shape_(shape) {}

  bool WriteRows(std::span<const uint8_t> rows) override {
    const size_t bpl = shape_.bytes_per_line;
    for (size_t at = 0; bpl > 0 && at + bpl <= rows.size() && written_ < shape_.height; at += bpl, ++written_)
      if (!Row(rows.data() + at)) return Failed(errno);
    return true;
  }

  bool Finish() override {
    const std::vector<uint8_t> white = WhiteRow(shape_);
    while (written_ < shape_.height)
      if (!WriteRows(white)) return false;
    if (!End()) return Failed(errno);
    if (std::fflush(file_) != 0) return Failed(errno);
    return true;
  }

 protected:
  virtual bool Row(const uint8_t* row) = 0;
  virtual bool End() { return true; }

  // Keeps the system's reason of the write that failed.
  bool Failed(int reason) {
    if (error_.empty()) error_ = "cannot write " + name_ + ": " + std::strerror(reason == 0 ? EIO : reason);
    return false;
  }

  std::FILE* const file_;
  const std::string name_;
  const PageShape shape_;
  uint32_t written_ = 0;
};

class PnmFile : public PageFileBase {
 public:
  PnmFile(std::FILE* file, const std::string& name, const PageShape& shape)
      : PageFileBase(file, name, shape), row_(FileRowBytes(shape)) {}

  bool Start() {
    const char* magic = shape_.mode == Mode::kColor ? "P6" : shape_.mode == Mode::kGray ? "P5" : "P4";
    const bool ok = std::fprintf(file_, "%s\n%u %u\n", magic, shape_.width, shape_.height) > 0 &&
                    (shape_.mode == Mode::kLineart || std::fprintf(file_, "255\n") > 0);
    return ok || Failed(errno);
  }

 protected:
  bool Row(const uint8_t* row) override {
    std::memcpy(row_.data(), row, row_.size());
    if (shape_.mode == Mode::kLineart)
      for (uint8_t& b : row_) b = static_cast<uint8_t>(~b);  // PBM's 1 is black
    return std::fwrite(row_.data(), 1, row_.size(), file_) == row_.size();
  }

 private:
  std::vector<uint8_t> row_;
};

// libpng reports errors by longjmp; it stays inside these few calls, which
// hold no C++ objects of their own. Its messages are not printed: the write
// that failed is reported with the system's reason instead.
class PngFile : public PageFileBase {
 public:
  PngFile(std::FILE* file, const std::string& name, const PageShape& shape) : PageFileBase(file, name, shape) {}
  ~PngFile() override { png_destroy_write_struct(&png_, &info_); }

  bool Start() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &reason_, OnError, OnWarning);
    if (png_ == nullptr) return Failed(ENOMEM);
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return Failed(ENOMEM);
    if (setjmp(png_jmpbuf(png_))) return Failed(reason_);
    png_init_io(png_, file_);
    const int color = shape_.mode == Mode::kColor ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    png_set_IHDR(png_, info_, shape_.width, shape_.height, shape_.mode == Mode::kLineart ? 1 : 8, color,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_, info_);
    return true;
  }

 protected:
  bool Row(const uint8_t* row) override {
    if (setjmp(png_jmpbuf(png_))) return errno = reason_, false;
    png_write_row(png_, row);  // PNG's grey 1 is white too
    return true;
  }
  bool End() override {
    if (setjmp(png_jmpbuf(png_))) return errno = reason_, false;
    png_write_end(png_, info_);
    return true;
  }

 private:
  static void OnError(png_structp png, png_const_charp) {
    *static_cast<int*>(png_get_error_ptr(png)) = errno;
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int reason_ = 0;
};

template <class File>
std::unique_ptr<PageFile> Started(std::unique_ptr<File> file, std::string& error) {
  if (file->Start()) return file;
  error = file->error();
  return nullptr;
}

}  // namespace

std::unique_ptr<PageFile> OpenPageFile(std::FILE* to, const std::string& name, Format format, const PageShape& shape,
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
  if (format == Format::kPnm) return Started(std::make_unique<PnmFile>(to, name, shape), error);
  return Started(std::make_unique<PngFile>(to, name, shape), error);
}
