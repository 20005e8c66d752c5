// The core's error module, "DRU", through which the broker prints its error
// lines. It is registered by the first call, so nothing can print through it
// before it exists.
#pragma once
#include <cstdint>

int32_t _Cindral_error_module();
