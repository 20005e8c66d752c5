// The driver's default bound on one wait for a device: one read or one write
// of its device file. The broker's device read bound (os/timeouts.h) starts
// from the same number; it is kept here, below the broker, because the USB
// device file of this layer has it too.
#pragma once
#include <cstdint>

namespace platform {

inline constexpr uint32_t kDeviceTimeoutMs = 210000;

}  // namespace platform
