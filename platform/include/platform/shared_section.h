// An 8-byte data section common to every process of the user that opens the
// same name, as a DLL's shared section is: the log banner keeps the ids of the
// last writer of an entry header in it.
//
// The section is the POSIX shared-memory object "/scanlink-<uid>-<name>" (the
// name percent-escaped as semaphore names are), created 0600 and zero-filled.
// When it cannot be had, or is not a private object of ours, the section is
// this process's own memory instead: logging goes on, only the banner then
// cannot tell other processes apart.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// The two 32-bit words of the section: `first` at offset 0, `second` at 4.
struct SectionWords {
  uint32_t first = 0;
  uint32_t second = 0;
  bool operator==(const SectionWords&) const = default;
};

class SharedSection {
 public:
  explicit SharedSection(std::string_view name);
  ~SharedSection();
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;

  // False when the section fell back to process memory.
  bool IsShared() const { return mapping_ != nullptr; }

  // Both words are read and written at once, atomically across processes.
  SectionWords Load() const;
  void Store(SectionWords words);
  SectionWords Exchange(SectionWords words);  // returns the words it replaced

 private:
  uint64_t* words() const;

  void* mapping_ = nullptr;
  alignas(8) mutable uint64_t local_ = 0;
};

}  // namespace platform
