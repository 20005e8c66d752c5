/*
 * Finds, compares and counts keys and values in a registry tree held in memory, and decides which
 * names may be stored in it. Value lookups go through CompareNames, which folds ASCII letters
 * only, while subkey lookups use the find of the subkey container itself. A failed lookup gives
 * null.
 */
#include "platform/reg_text.h"

namespace platform::reg {

namespace {
unsigned char Fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? static_cast<unsigned char>(u - ('a' - 'A')) : u;
}

template <typename Values>
auto FindIn(Values& values, std::string_view name) -> decltype(&values.front()) {
  for (auto& value : values)
    if (CompareNames(value.name, name) == 0) return &value;
  return nullptr;
}

template <typename Subkeys>
auto FindKeyIn(Subkeys& subkeys, std::string_view name) -> decltype(subkeys.begin()->second.get()) {
  auto it = subkeys.find(name);
  return it == subkeys.end() ? nullptr : it->second.get();
}
}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(a[i]);
    const unsigned char y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // A common prefix decides nothing, so the shorter name sorts first: "Run" comes before
  // "RunOnce".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool ValidKeyName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyNameBytes) return false;
  // The cast keeps bytes of 0x80 and above valid where char is signed; there they would be
  // negative and so below 0x20.
  for (const char c : name)
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

// The explicit length 3 puts the NUL in the searched set; an empty name passes.
bool ValidValueName(std::string_view name) {
  // Names are written quoted on one line: line breaks cannot be kept.
  return name.size() <= kMaxValueNameBytes &&
         name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const Value* Key::FindValue(std::string_view name) const { return FindIn(values, name); }
Value* Key::FindValue(std::string_view name) { return FindIn(values, name); }
const Key* Key::FindSubkey(std::string_view name) const { return FindKeyIn(subkeys, name); }
Key* Key::FindSubkey(std::string_view name) { return FindKeyIn(subkeys, name); }

bool Key::operator==(const Key& other) const {
  if (values != other.values || kept != other.kept || subkeys.size() != other.subkeys.size()) return false;
  for (auto a = subkeys.begin(), b = other.subkeys.begin(); a != subkeys.end(); ++a, ++b)
    if (a->first != b->first || !(*a->second == *b->second)) return false;
  return true;
}

size_t CountEntries(const Key& key) {
  size_t count = key.values.size();
  // Each subkey adds one for itself: two values and a subkey with three values give 2 + 1 + 3 = 6.
  for (const auto& [name, sub] : key.subkeys) count += 1 + CountEntries(*sub);
  return count;
}

}  // namespace platform::reg
