// The core's own module hook: the error module "DRU", the thread key, and
// the core's usage lines.
#pragma once
#include <cstdint>

int32_t _VEK_core_module_hook(int32_t mode);
