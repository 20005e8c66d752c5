/*
 * Runs a child process with posix_spawn and collects its exit status and output. The constructor
 * prepares the output files, environment and arguments and starts the child; Ended checks on it
 * without blocking, and Wait repeats that check up to a bound before reading both files. Once
 * reaped_ is set, the pid may belong to another process, so it is neither signalled nor waited for
 * again.
 */
#include "host_process.h"

#include "wait_until.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

std::atomic<int> runs{0};

}  // namespace

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& folder) {
  // The pid and the counter keep the files of several runs in one folder apart, as in
  // host-4711-2.out.
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(++runs);
  out_path_ = folder + "/host-" + tag + ".out";
  err_path_ = folder + "/host-" + tag + ".err";
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so HOME= matches a setting HOME=/x but not HOMEDIR=/x.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& setting : env) replaced = replaced || setting.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers refer into the strings of environment, which must not change from here until
  // the spawn.
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The test's own signal handling is not the host's: it starts with the defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Blocked signals are inherited across a spawn; the empty mask lets the signals a test sends get
  // through.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (posix_spawn(&pid_, program.c_str(), &files, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
}

HostProcess::~HostProcess() {
  // A child still running is killed and reaped, so it does not outlive its object.
  if (pid_ > 0 && !reaped_) Wait(0);
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

void HostProcess::Signal(int signal) const {
  if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

bool HostProcess::Ended() {
  if (pid_ <= 0 || reaped_) return true;
  const pid_t got = waitpid(pid_, &wait_status_, WNOHANG);
  // A result of 0 means still running. An error other than EINTR counts as ended, since there is
  // no child left to wait for.
  reaped_ = got == pid_ || (got < 0 && errno != EINTR);
  return reaped_;
}

std::string HostProcess::ErrSoFar() const { return ReadWholeFile(err_path_); }

HostRun HostProcess::Wait(int bound_ms) {
  HostRun run;
  if (pid_ <= 0) return run;
  if (!test_support::WaitUntil([&] { return Ended(); }, std::chrono::milliseconds(bound_ms))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &wait_status_, 0);
    reaped_ = true;
  }
  run.status = WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
  run.out = ReadWholeFile(out_path_);
  run.err = ReadWholeFile(err_path_);
  return run;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
