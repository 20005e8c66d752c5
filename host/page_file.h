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
  // Pads a short page with white rows, finishes the format and flushes.
  virtual bool Finish() = 0;
  // After a false: "cannot write NAME: " and the system's reason.
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// A page of `shape` written to `to`, which `name` names in messages. Null
// with a reason in `error` for a shape that cannot be a page.
std::unique_ptr<PageFile> OpenPageFile(std::FILE* to, const std::string& name, Format format, const PageShape& shape,
                                       std::string& error);
