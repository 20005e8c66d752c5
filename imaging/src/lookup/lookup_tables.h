// The tables of the table-lookup transform, built from its arguments, and the
// row routines that map samples through them.
#pragma once
#include <cstddef>
#include <cstdint>

namespace imaging::lookup {

enum : intptr_t {
  kTableCopied = 0,  // one 256-byte table, the caller's
  kTableIdentity = 1,
  kTableGamma = 2,      // gamma in 16.16, strictly between 0 and 10
  kTableThreshold = 3,  // 1-255
  kTableBitReverse = 4,
  kTablePerChannel = 5,  // three 256-byte tables, the caller's
  kTableRamp = 6,        // zeros at the bottom << 16 | 255s at the top
  kTableCopied16 = 7,    // one 4096-entry 16-bit table, the caller's
  kTablePerChannel16 = 8,
};

inline constexpr size_t kWideEntries = 4097;  // the last repeats entry 4095

struct Tables {
  int count = 1;  // 1, or 3 for one per channel
  uint8_t narrow[3][256] = {};
  uint16_t wide[3][kWideEntries] = {};
  bool has_wide = false;
};

// Builds the tables of `kind` from argument words 1 to 3, for samples of
// 16 bits when `wide_samples`. False for an unknown kind, a parameter out of
// range or a missing table pointer.
bool BuildTables(intptr_t kind, const intptr_t args[8], bool wide_samples, Tables* t);

// Maps one row. `pixel_bytes` is the bytes of a pixel (1 for fewer than 8
// bits); samples are 8-bit, or 16-bit little-endian words.
using LookupRow = void (*)(const Tables& t, const uint8_t* in, uint8_t* out, size_t row_bytes, size_t pixel_bytes);
// The routine for these tables and samples; identity tables copy.
LookupRow RoutineFor(intptr_t kind, const Tables& t, bool wide_samples);

}  // namespace imaging::lookup
