// The registry's hive files as text: the tree a hive holds, the REGEDIT4
// reader and writer, and the name rules both share. Internal to the registry
// stand-in; exposed for its tests and its fuzz target.
#pragma once
#include "platform/win_types.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::reg {

// Bounds on what a hive may hold, so a damaged or hostile file can never make
// us allocate without limit.
constexpr size_t kMaxHiveBytes = size_t{16} << 20;
constexpr size_t kMaxValueBytes = size_t{1} << 20;
constexpr size_t kMaxEntries = size_t{1} << 16;  // keys plus values in one hive
constexpr size_t kMaxDepth = 512;                // key names below the root
constexpr size_t kMaxKeyNameBytes = 255;
constexpr size_t kMaxValueNameBytes = 16383;

// The one name order: bytewise after folding ASCII letters to upper case, so
// lookups ignore case and enumeration follows the same order.
int CompareNames(std::string_view a, std::string_view b);
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNames(a, b) < 0; }
};

bool ValidKeyName(std::string_view name);
bool ValidValueName(std::string_view name);  // "" is the default value

struct Value {
  std::string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  bool operator==(const Value&) const = default;
};

struct Key {
  std::vector<Value> values;  // in file order
  std::map<std::string, std::unique_ptr<Key>, NameLess> subkeys;
  std::string kept;  // lines we could not read, verbatim, each ending in '\n'

  const Value* FindValue(std::string_view name) const;
  Value* FindValue(std::string_view name);
  const Key* FindSubkey(std::string_view name) const;
  Key* FindSubkey(std::string_view name);
  // Same names (in the same case), values, kept lines and subkeys.
  bool operator==(const Key& other) const;
};

// A line the reader could not take, by its 1-based line number.
struct Problem {
  size_t line = 0;
  std::string why;
  std::string text;
};

struct Hive {
  std::string root_name;  // "HKEY_LOCAL_MACHINE", ...
  Key root;
  std::string kept;  // lines outside any readable section, written first
  std::vector<Problem> problems;
  // False when writing the hive back could lose or change something (a wrong
  // header, too many entries): such a hive is read but never saved.
  bool writable = true;
};

Hive ParseHive(std::string_view text, std::string_view root_name);
std::string WriteHive(const Hive& hive);
size_t CountEntries(const Key& key);  // subkeys and values below and in `key`

}  // namespace platform::reg
