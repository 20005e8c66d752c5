// Task memory: what one side allocates and the other frees.
#include "platform/com.h"

#include <cstdlib>

// Windows hands out a valid block even for zero bytes; malloc(0) may not.
void* platform::TaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void platform::TaskMemFree(void* block) { std::free(block); }

void* CoTaskMemAlloc(std::size_t bytes) { return platform::TaskMemAlloc(bytes); }

void CoTaskMemFree(void* block) { platform::TaskMemFree(block); }
