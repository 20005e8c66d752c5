/*
 * Keeps one process-wide time-out for each qzTimeout value, which can be changed or reset while
 * other threads read it, and turns time-outs into steady-clock deadlines and back into
 * milliseconds. The enumerator is the array index, so its values must stay in step with the order
 * of kDefaults.
 */
#include "os/timeouts.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr uint32_t kDefaults[] = {kDeviceReadTimeoutMs, kConnectTimeoutMs, kBootstrapReceiveTimeoutMs,
                                  kBootstrapExchangeTimeoutMs};
constexpr size_t kCount = sizeof kDefaults / sizeof kDefaults[0];

std::atomic<uint32_t> settings[kCount] = {kDefaults[0], kDefaults[1], kDefaults[2], kDefaults[3]};

}  // namespace

// Relaxed order is enough because each setting stands alone.
uint32_t qzTimeoutMs(qzTimeout which) { return settings[size_t(which)].load(std::memory_order_relaxed); }

void qzSetTimeoutMs(qzTimeout which, uint32_t milliseconds) {
  settings[size_t(which)].store(milliseconds, std::memory_order_relaxed);
}

void qzResetTimeouts() {
  for (size_t i = 0; i < kCount; ++i) settings[i].store(kDefaults[i], std::memory_order_relaxed);
}

std::chrono::milliseconds qzDeviceReadBound() { return std::chrono::milliseconds(qzTimeoutMs(qzTimeout::DeviceRead)); }

std::chrono::steady_clock::time_point qzDeviceReadDeadline() {
  return std::chrono::steady_clock::now() + qzDeviceReadBound();
}

uint32_t qzMsUntil(std::chrono::steady_clock::time_point deadline) {
  // Rounded up, so 0.2 ms left gives 1, and 0 means the deadline has been reached; wait_writable
  // relies on that.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return uint32_t(std::clamp<decltype(left)>(left, 0, UINT32_MAX));
}
