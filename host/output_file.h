// Where one page's file is written: NAME.part while the page comes in,
// renamed to NAME once it is whole, removed when it is not, so that a failed
// or interrupted page leaves nothing under NAME. A NAME that exists and is
// not a regular file (/dev/null, /dev/full, a pipe) is written in place.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

class OutputFile {
 public:
  // Whether NAME can be written, asked before anything is scanned (the file
  // itself is made once the scanner is ours); false with a sentence.
  static bool Check(const std::string& name, std::string& error);
  // Creates the file; null with a sentence when it cannot be written.
  static std::unique_ptr<OutputFile> Open(const std::string& name, std::string& error);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return file_; }
  const std::string& name() const { return name_; }
  // Closes the whole page and gives it its name; false with a sentence.
  bool Commit(std::string& error);

 private:
  OutputFile(std::FILE* file, std::string name, std::string part) : file_(file), name_(std::move(name)), part_(std::move(part)) {}

  std::FILE* file_;
  std::string name_;
  std::string part_;  // empty when written in place
};
