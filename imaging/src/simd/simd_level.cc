/*
 * Detects the CPU's level, then caps any level named in the environment by it; each result is kept
 * in a function static, initialised once even under concurrent first calls.
 */
#include "simd/simd_level.h"

#include <cstdlib>
#include <cstring>

namespace imaging::simd {
namespace {

constexpr Level kLevels[] = {Level::kScalar, Level::kSse2, Level::kAvx2};

Level Detect() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Level::kAvx2;
  return Level::kSse2;  // part of x86-64 itself
#else
  return Level::kScalar;
#endif
}

Level Choose() {
  const Level machine = MachineLevel();
  const char* wanted = std::getenv("SCANLINK_SIMD");
  if (wanted == nullptr) return machine;
  // Relies on the enum's ascending order: "avx2" on an SSE2 machine gives kSse2, "scalar" gives
  // kScalar.
  for (Level l : kLevels)
    if (std::strcmp(wanted, LevelName(l)) == 0) return l < machine ? l : machine;
  return machine;  // an unknown name changes nothing
}

}  // namespace

Level MachineLevel() {
  static const Level level = Detect();
  return level;
}

Level ActiveLevel() {
  // Changing the environment variable after the first call has no effect.
  static const Level level = Choose();
  return level;
}

const char* LevelName(Level level) {
  switch (level) {
    case Level::kScalar:
      return "scalar";
    case Level::kSse2:
      return "sse2";
    case Level::kAvx2:
      return "avx2";
  }
  return "scalar";
}

}  // namespace imaging::simd
