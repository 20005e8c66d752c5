// Writes scanned pages as they arrive, a band of rows at a time: PNM (P6
// colour, P5 grey, P4 black and white, whose 1 is black, so the scanner's
// bits are inverted) or PNG through libpng.
#pragma once
#include "options.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

struct PageShape {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_line = 0;
  Mode mode = Mode::kColor;
};

class PageFile {
 public:
  virtual ~PageFile() = default;
  // Whole rows of bytes_per_line octets each.
  virtual bool WriteRows(std::span<const uint8_t> rows) = 0;
  // Pads a short page with white rows and finishes the file.
  virtual bool Finish() = 0;
};

// Where a page for standard output goes: the library prints to standard
// output itself, so scanhost keeps the real one for pages and points file
// descriptor 1 at standard error before it loads the library.
void KeepStandardOutputForPages();

// `path` empty writes to standard output. Null with a reason in `error`.
std::unique_ptr<PageFile> OpenPageFile(const std::string& path, Format format, const PageShape& shape,
                                       std::string& error);
