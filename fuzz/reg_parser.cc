// Arbitrary bytes into the hive reader. Every value it finds is read, and a
// hive it would let us save must read back exactly as it was.
#include "platform/reg_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace reg = platform::reg;

namespace {
size_t Touch(const reg::Key& key) {
  size_t sum = key.kept.size();
  for (const reg::Value& value : key.values) {
    sum += value.name.size() + value.type;
    for (const BYTE b : value.data) sum += b;
  }
  for (const auto& [name, sub] : key.subkeys) sum += name.size() + Touch(*sub);
  return sum;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const reg::Hive hive = reg::ParseHive(text, "HKEY_LOCAL_MACHINE");
  volatile size_t sink = Touch(hive.root);
  (void)sink;
  if (hive.writable) {
    const reg::Hive again = reg::ParseHive(reg::WriteHive(hive), hive.root_name);
    if (!again.writable || !(again.root == hive.root) || again.kept != hive.kept) __builtin_trap();
  }
  return 0;
}
