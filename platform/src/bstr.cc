// BSTR allocation: [byte length][characters][NUL] in one block.
#include "platform/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

// Steps back over the length to the address malloc returned. Only a non-null pointer made by
// SysAllocStringLen may come here.
uint32_t* PrefixOf(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // The prefix counts bytes, so the limit applies to length times the character size.
  if (length > std::numeric_limits<uint32_t>::max() / sizeof(OLECHAR)) return nullptr;
  const size_t bytes = size_t(length) * sizeof(OLECHAR);
  if (bytes > std::numeric_limits<size_t>::max() - kPrefixBytes - sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<uint32_t*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  *block = uint32_t(bytes);
  auto* chars = reinterpret_cast<OLECHAR*>(block + 1);
  // Without a source the caller gets zeroed characters of the full length to fill in.
  if (text)
    std::memcpy(chars, text, bytes);
  else
    std::memset(chars, 0, bytes);
  // The terminator is not counted in the prefix.
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  const size_t length = std::char_traits<OLECHAR>::length(text);
  if (length > std::numeric_limits<UINT>::max()) return nullptr;
  return SysAllocStringLen(text, UINT(length));
}

UINT SysStringByteLen(BSTR text) { return text ? *PrefixOf(text) : 0; }

// Taken from the prefix, so embedded NULs count as characters.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void SysFreeString(BSTR text) {
  if (text) std::free(PrefixOf(text));
}
