/*
 * Open chooses between a temporary file and writing in place, the caller fills stream(), and
 * Commit flushes, closes and renames. An empty part_ is the signal they share: no rename in
 * Commit, no unlink in the destructor. Check creates nothing, so Open can still fail after it.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string CannotWrite(const std::string& name, int error) {
  return "cannot write " + name + ": " + std::strerror(error);
}

// Whether NAME is written in place rather than through NAME.part.
bool InPlace(const std::string& name, struct stat& st) { return stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode); }

}  // namespace

bool OutputFile::Check(const std::string& name, std::string& error) {
  struct stat st;
  int reason = 0;
  if (InPlace(name, st)) {
    reason = S_ISDIR(st.st_mode) ? EISDIR : access(name.c_str(), W_OK) != 0 ? errno : 0;
  } else {
    // A new entry needs a writable, searchable folder: "a/b.png" gives "a", "/b.png" gives "/",
    // "b.png" gives ".".
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (stat(folder.c_str(), &st) != 0) reason = errno;
    else if (!S_ISDIR(st.st_mode)) reason = ENOTDIR;
    else if (access(folder.c_str(), W_OK | X_OK) != 0) reason = errno;
  }
  if (reason == 0) return true;
  error = CannotWrite(name, reason);
  return false;
}

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& name, std::string& error) {
  struct stat st;
  const bool in_place = InPlace(name, st);
  if (in_place && S_ISDIR(st.st_mode)) {
    error = CannotWrite(name, EISDIR);
    return nullptr;
  }
  std::string part = in_place ? std::string() : name + ".part";
  std::FILE* file = std::fopen(in_place ? name.c_str() : part.c_str(), "wb");
  if (file == nullptr) {
    error = CannotWrite(name, errno);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(file, name, std::move(part)));
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!part_.empty()) unlink(part_.c_str());
}

bool OutputFile::Commit(std::string& error) {
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  // Saved before fclose can overwrite errno; a close error replaces it only when the flush
  // succeeded.
  int reason = errno;
  const bool closed = std::fclose(file_) == 0;
  // Null on failure too, since fclose ends the stream either way and the destructor must not close
  // it twice. Commit can run only once.
  file_ = nullptr;
  if (flushed && !closed) reason = errno;
  if (!flushed || !closed) {
    error = CannotWrite(name_, reason);
    return false;
  }
  if (!part_.empty() && std::rename(part_.c_str(), name_.c_str()) != 0) {
    error = CannotWrite(name_, errno);
    return false;
  }
  // The renamed file is no longer ours to unlink; after a failed rename part_ stays set and the
  // destructor removes it.
  part_.clear();
  return true;
}
