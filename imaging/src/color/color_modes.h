// The colour transform's conversions: one row routine per mode, picked once
// when the arguments are set, so that the row loops carry no mode branches.
#pragma once
#include <cstddef>
#include <cstdint>

namespace imaging::color {

enum : intptr_t {
  kModeYccToLab = 0,
  kModeLabToYcc = 1,
  kModeYccToRgb = 2,
  kModeRgbToYcc = 3,
  kModeHslToRgb = 4,
  kModeRgbToHsl = 5,
  kModeSwapRedBlue = 100,
};

// Converts `pixels` 24-bit pixels; `gamma` is the instance's 256-entry table.
using RowRoutine = void (*)(const uint8_t* gamma, const uint8_t* in, uint8_t* out, size_t pixels);

// The routine of `mode`, or null for a mode that does not exist.
RowRoutine RoutineForMode(intptr_t mode);

// The gamma table of `mode` for a gamma in 16.16 (0 meaning 2.2). False for a
// negative gamma.
bool BuildGammaTable(intptr_t mode, intptr_t gamma_16_16, uint8_t table[256]);

}  // namespace imaging::color
