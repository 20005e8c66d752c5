#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace {

volatile sig_atomic_t asked = 0;

void OnInterrupt(int signal) {
  if (asked != 0) {
    // The scan did not stop in time for this person: end now.
    static constexpr char kLine[] = "scanhost: interrupted\n";
    (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(128 + signal);
  }
  asked = signal;
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Calls in flight go on: the scan loop looks at the flag between reads.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM}) sigaction(signal, &action, nullptr);
}

int InterruptSignal() { return asked; }

int InterruptedStatus() { return 128 + asked; }
