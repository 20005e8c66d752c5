// Small helpers for the platform tests: scoped environment variables and
// child processes driven through a pipe.
#pragma once
#include <gtest/gtest.h>

#include "temp_folder.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform_test {

// Private temporary folders come from the shared test support.
class TempDir : public test_support::TempFolder {
 public:
  TempDir() : TempFolder("platform-test") {}
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A child process running `body` (its result is the exit status), with a pipe
// each way: the child reports steps to the parent and waits for its go-ahead.
class Child {
 public:
  explicit Child(const std::function<int(Child&)>& body) {
    if (pipe(to_parent_) != 0 || pipe(to_child_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(to_parent_[0]);
      close(to_child_[1]);
      _exit(body(*this));
    }
    close(to_parent_[1]);
    close(to_child_[0]);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    close(to_parent_[0]);
    close(to_child_[1]);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // In the child: tell the parent a step is done; wait for the parent.
  void Report(char step) { (void)!write(to_parent_[1], &step, 1); }
  char AwaitParent() { return read_byte(to_child_[0]); }
  // In the parent.
  char AwaitReport() { return read_byte(to_parent_[0]); }
  void Proceed() { (void)!write(to_child_[1], "g", 1); }

  // The exit status, or 128 + the signal that ended the child.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0)
      if (errno != EINTR) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  static char read_byte(int fd) {
    char c = 0;
    while (read(fd, &c, 1) < 0)
      if (errno != EINTR) return 0;
    return c;
  }

  int to_parent_[2] = {-1, -1};
  int to_child_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool reaped_ = false;
};

inline unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;  // type and permission bits
}

inline bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out.flush());
}

// The whole file, or "<missing>" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace platform_test
