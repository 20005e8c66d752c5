#include "platform/shared_section.h"

#include "object_names.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr size_t kSectionSize = 8;
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free,
              "the section is shared between processes: its atomics must not use a lock");

uint64_t pack(SectionWords words) {
  uint64_t packed = 0;
  std::memcpy(&packed, &words.first, 4);
  std::memcpy(reinterpret_cast<char*>(&packed) + 4, &words.second, 4);
  return packed;
}

SectionWords unpack(uint64_t packed) {
  SectionWords words;
  std::memcpy(&words.first, &packed, 4);
  std::memcpy(&words.second, reinterpret_cast<const char*>(&packed) + 4, 4);
  return words;
}

// Opens or creates the object and maps it; null when it is not a private
// regular object of ours (someone else may have it mapped) or cannot be had.
void* map_section(std::string_view name) {
  const std::string object =
      "/scanlink-" + std::to_string(geteuid()) + "-" + detail::EscapeObjectName(name);
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  void* mapping = nullptr;
  struct stat st {};
  // Growing an object that another process is growing too keeps its bytes.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
      (st.st_size >= off_t(kSectionSize) || ftruncate(fd, kSectionSize) == 0)) {
    mapping = mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) mapping = nullptr;
  }
  close(fd);
  return mapping;
}

}  // namespace

SharedSection::SharedSection(std::string_view name) : mapping_(map_section(name)) {}

SharedSection::~SharedSection() {
  if (mapping_ != nullptr) munmap(mapping_, kSectionSize);
}

uint64_t* SharedSection::words() const {
  return mapping_ != nullptr ? static_cast<uint64_t*>(mapping_) : &local_;
}

SectionWords SharedSection::Load() const { return unpack(std::atomic_ref(*words()).load()); }

void SharedSection::Store(SectionWords words) { std::atomic_ref(*this->words()).store(pack(words)); }

SectionWords SharedSection::Exchange(SectionWords words) {
  return unpack(std::atomic_ref(*this->words()).exchange(pack(words)));
}

}  // namespace platform
