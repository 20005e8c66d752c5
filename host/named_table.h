// A table of {value, text} rows, looked up by value: how scanhost names the
// numbers it prints and says.
#pragma once
#include <cstddef>
#include <cstdint>

struct Named {
  uint32_t value;
  const char* name;
};

// The row's text, or null when no row has the value.
template <size_t N>
const char* Find(const Named (&table)[N], uint32_t value) {
  for (const Named& entry : table)
    if (entry.value == value) return entry.name;
  return nullptr;
}
