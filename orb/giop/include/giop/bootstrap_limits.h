// How long a bootstrap, over TCP or USB, waits for the device's answer: the
// broker's bootstrap time-outs, one setting for both, which tests shorten.
#pragma once
#include "os/timeouts.h"

#include <cstdint>

namespace GIOP {

struct BootstrapLimits {
  uint32_t read_timeout_ms = kBootstrapReceiveTimeoutMs;  // one read
  uint32_t deadline_ms = kBootstrapExchangeTimeoutMs;     // the whole answer
  uint32_t max_text = 64 * 1024;    // characters of IOR text over TCP
};
BootstrapLimits bootstrap_limits();
void set_bootstrap_limits(const BootstrapLimits& limits);

}  // namespace GIOP
