// Fixed caps on what a peer can make the broker allocate where the end of the
// incoming data is not known (a GIOP message of unknown size, the data channel).
#pragma once
#include <cstdint>

// Octets in one block (an octet sequence) read from a stream without a known end.
constexpr uint32_t CINDRAL_MAX_UNBOUNDED_BLOCK = 16u << 20;
