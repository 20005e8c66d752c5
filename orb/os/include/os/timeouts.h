// The time-outs, in one place. Each of the broker's waits is a process-wide
// setting that starts at its default here; tests shorten them, and a device
// client may set its own. Every name carries its unit.
#pragma once
#include <chrono>
#include <cstdint>

#include "platform/device_timeout.h"

enum class qzTimeout : uint8_t {
  DeviceRead,         // one read from a device, and the bound of a two-way call
  Connect,            // a TCP connect, to the bootstrap port or to a service
  BootstrapReceive,   // one receive of the bootstrap's answer
  BootstrapExchange,  // the bootstrap's whole answer
};

// The driver's device bound, which the USB device file below the broker
// keeps as its own default too.
constexpr uint32_t kDeviceReadTimeoutMs = platform::kDeviceTimeoutMs;
constexpr uint32_t kConnectTimeoutMs = 10000;
constexpr uint32_t kBootstrapReceiveTimeoutMs = 2000;
constexpr uint32_t kBootstrapExchangeTimeoutMs = 10000;

// Not a wait of this process: how long the scan service is asked to hold a
// reservation, sent with each Reserve call.
constexpr uint32_t kReserveTimeoutSeconds = 30;

uint32_t qzTimeoutMs(qzTimeout which);
void qzSetTimeoutMs(qzTimeout which, uint32_t milliseconds);
// Every time-out back to its default.
void qzResetTimeouts();

// The milliseconds left until `deadline`, rounded up; 0 once it has passed.
uint32_t qzMsUntil(std::chrono::steady_clock::time_point deadline);

// The device read bound, and the deadline it sets from now: a call's, a
// message's.
std::chrono::milliseconds qzDeviceReadBound();
std::chrono::steady_clock::time_point qzDeviceReadDeadline();
