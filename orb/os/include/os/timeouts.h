// The broker's time-outs, in one place. Each is a process-wide setting that
// starts at its default here; tests shorten them, and a device client may
// set its own.
#pragma once
#include <chrono>
#include <cstdint>

enum class qzTimeout : uint8_t {
  DeviceRead,         // one read from a device, and the bound of a two-way call
  Connect,            // a TCP connect, to the bootstrap port or to a service
  BootstrapReceive,   // one receive of the bootstrap's answer
  BootstrapExchange,  // the bootstrap's whole answer
};

constexpr uint32_t kDeviceReadTimeoutMs = 210000;
constexpr uint32_t kConnectTimeoutMs = 10000;
constexpr uint32_t kBootstrapReceiveTimeoutMs = 2000;
constexpr uint32_t kBootstrapExchangeTimeoutMs = 10000;

uint32_t qzTimeoutMs(qzTimeout which);
void qzSetTimeoutMs(qzTimeout which, uint32_t milliseconds);
// Every time-out back to its default.
void qzResetTimeouts();

// The milliseconds left until `deadline`, rounded up; 0 once it has passed.
uint32_t qzMsUntil(std::chrono::steady_clock::time_point deadline);
