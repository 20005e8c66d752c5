// Which vector instructions the imaging kernels use. The level is chosen once
// per process from the CPU's features; SCANLINK_SIMD=scalar|sse2|avx2 lowers
// it (never above what the CPU has), so that every level can be tested and a
// suspected kernel ruled out on a user's machine.
#pragma once

namespace imaging::simd {

enum class Level { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The best level this CPU runs (kScalar on other architectures).
Level MachineLevel();
// The level in use: the machine's, lowered by SCANLINK_SIMD.
Level ActiveLevel();
// "scalar", "sse2" or "avx2".
const char* LevelName(Level level);

}  // namespace imaging::simd
