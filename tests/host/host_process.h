// scanhost as a person runs it: a process of its own with its standard
// output and standard error kept apart, in a private registry and lock
// folder, which a test can signal while it runs.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

struct HostRun {
  int status = -1;  // the exit status; -1 when a signal ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

class HostProcess {
 public:
  // Starts `program` with `args`; `env` holds NAME=VALUE settings on top of
  // this process's environment. Its output goes to files in `folder`.
  HostProcess(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& folder);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  void Signal(int signal) const;
  // Whether it has ended (then Wait answers at once).
  bool Ended();
  // Standard error as far as it has been written.
  std::string ErrSoFar() const;
  // Waits for the end, bounded: a process still running after `bound_ms`
  // is killed and its status is -1.
  HostRun Wait(int bound_ms = 60000);

 private:
  pid_t pid_ = -1;
  int wait_status_ = 0;
  bool reaped_ = false;
  std::string out_path_, err_path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);
