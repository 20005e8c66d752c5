// scanhost, a host that knows only the exports and the interface
// declarations, creates the object and opens and closes a session.
#include "log_registry.h"
#include "test_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Holds what one run of the host program left behind: its exit code, and its standard output and
// error in one string. A status of -1 means that the program could not be started or did not exit
// normally, so it can't be confused with the codes 0, 1 and 2 the tests expect.
struct HostRun {
  int status;
  std::string output;
};

// The arguments are pasted into a shell command, so callers must quote whatever the shell would
// alter. The pipe is read to its end before pclose, so a long output can't block the child.
HostRun Scanhost(const std::string& arguments) {
  std::string command = std::string(SCANHOST_PATH) + " --library " + SCANLINK_MODULE_PATH + " " + arguments + " 2>&1";
  HostRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // pclose returns a wait status, not the exit code, which has to be extracted from it.
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The single quotes protect the device name from the shell: the host receives \\.\Usbscan0 with
// its backslashes intact.
TEST(Scanhost, OpensAndClosesASession) {
  HostRun run = Scanhost("session '\\\\.\\Usbscan0' 1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("OpenScannerSession: 0x00000000 (S_OK), TERR 0 (none)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("session handle: 0x1\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CloseScannerSession: 0x00000000 (S_OK), TERR 0 (none)"), std::string::npos);
  EXPECT_NE(run.output.find("DllCanUnloadNow: 0x00000000 (S_OK)"), std::string::npos);
}

// Exit code 1 means that the library refused the call, as with the well-formed but invalid type 7.
// Code 2 means that the command line itself was rejected: "1x" has trailing text, 4294967296 is
// one more than 32 bits hold, and "frobnicate" is no command.
TEST(Scanhost, ReportsFailuresByNumberAndName) {
  HostRun run = Scanhost("session dev 7");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("OpenScannerSession: 0x80004005 (E_FAIL), TERR 2 (TERR_INVALID_PARAMETER)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Scanhost("session dev 1x").status, 2);
  EXPECT_EQ(Scanhost("session dev 4294967296").status, 2);
  EXPECT_EQ(Scanhost("frobnicate").status, 2);
}

TEST(Scanhost, WithLoggingOnASessionLeavesItsTraceInTheLogFile) {
  const std::string log = TestFolder() + "/host.log";
  WriteLogSettings(0x9000FFFFu, 1, log);
  HostRun run = Scanhost("session dev 1");
  // Removed before the first assertion, so a failed run doesn't leave logging switched on for
  // later tests.
  DeleteLogKey();
  ASSERT_EQ(run.status, 0) << run.output;

  const std::string text = ReadFileText(log);
  const char* expected[] = {
      "**** PID=0x",
      "zembrix::Constructor entry\n",
      "+++zembrix::OpenScannerSession : ",
      "\n     +++CScannerLock::Constructor : ",
      "\n          Lock Semaphore name is Global\\dev\n",
      "\n     ---CScannerLock::Constructor :  Returned 0x0: LogTick(ms): ",
      "\n     Session ID is 0x1 nSessionReferenceCount 1\n",
      "\n---zembrix::OpenScannerSession :  Returned 0x0, FennoError=none (0): LogTick(ms): ",
      "\n+++zembrix::CloseScannerSession : SessionID=0x1 : ",
      "\n     CloseScannerSession: I/O nSessionReferenceCount is 0, bReturn is 1 LockCount 0\n",
      "\n---zembrix::CloseScannerSession : SessionID=0x1 :  Returned 0x0, FennoError=none (0): LogTick(ms): ",
      "zembrix::Destructor\n",
  };
  size_t at = 0;
  for (const char* line : expected) {
    SCOPED_TRACE(line);
    // The search resumes at the start of the last match, not behind it. Neighbouring entries can
    // share a newline, as the semaphore line's closing one also opens the next entry, and skipping
    // the match would lose it.
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << text;
  }
}

}  // namespace
