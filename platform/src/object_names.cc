/*
 * Maps a name to a file name from its bytes alone, so separate processes reach the same file
 * without sharing state; the hash covers the unescaped name, so long names with equal starts can
 * still differ at the end.
 */
#include "object_names.h"

#include <cstdint>

namespace platform::detail {
namespace {

constexpr size_t kMaxEscaped = 200;
constexpr size_t kHashDigits = 16;
constexpr size_t kKeptPrefix = kMaxEscaped - 1 - kHashDigits;
constexpr char kHex[] = "0123456789ABCDEF";

bool is_plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

uint64_t fnv1a(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001B3u;
  }
  return hash;
}

}  // namespace

std::string EscapeObjectName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (is_plain(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() <= kMaxEscaped) return out;

  // Starts at 200 - 1 - 16 = 183; a '%' at index 182 lowers it to 182, one at index 181 to 181.
  size_t keep = kKeptPrefix;
  // Never cut inside an escape.
  if (out[keep - 1] == '%') keep -= 1;
  else if (out[keep - 2] == '%') keep -= 2;
  out.resize(keep);
  out += '~';
  const uint64_t hash = fnv1a(name);
  for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(hash >> shift) & 15];
  return out;
}

}  // namespace platform::detail
