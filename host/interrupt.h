// Ctrl-C and SIGTERM during a scan: the first asks the scan to stop (the
// page is given up, the scanner unlocked, the session closed); a second ends
// the process at once.
#pragma once

// Installs scanhost's handling of SIGINT and SIGTERM. Called again once the
// component has started its broker, whose own handler would end the process
// with status 0.
void CatchInterrupts();
// The signal that asked the scan to stop, or 0.
int InterruptSignal();
// 128 plus the signal, as a shell reports a process a signal ended.
int InterruptedStatus();
