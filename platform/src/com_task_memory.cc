// Task memory: what one side allocates and the other frees.
#include "platform/com.h"

#include <cstdlib>

// Windows hands out a valid block even for zero bytes; malloc(0) may not.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* block) { std::free(block); }
