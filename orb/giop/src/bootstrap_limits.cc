/*
 * Gathers the bootstrap's limits from two places: both time-outs live in the os time-out settings,
 * and only the text limit is held here.
 */
#include "giop/bootstrap_limits.h"

#include "os/timeouts.h"

#include <atomic>

namespace GIOP {
namespace {

std::atomic<uint32_t> max_text{BootstrapLimits{}.max_text};

}  // namespace

BootstrapLimits bootstrap_limits() {
  return {qzTimeoutMs(qzTimeout::BootstrapReceive), qzTimeoutMs(qzTimeout::BootstrapExchange), max_text.load()};
}

// The three values are stored one by one, so a concurrent bootstrap_limits() may return old and
// new ones together.
void set_bootstrap_limits(const BootstrapLimits& given) {
  qzSetTimeoutMs(qzTimeout::BootstrapReceive, given.read_timeout_ms);
  qzSetTimeoutMs(qzTimeout::BootstrapExchange, given.deadline_ms);
  max_text.store(given.max_text);
}

}  // namespace GIOP
