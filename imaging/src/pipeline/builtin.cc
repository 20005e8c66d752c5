/*
 * Maps a built-in transform's index to its function table and gives null for an index out of
 * range, which ipOpen turns into a fatal error.
 */
#include <array>
#include <cstddef>

#include "xforms.h"

namespace imaging {

const IpXformFuncs* BuiltinXform(int32_t index) {
  static const std::array<const IpXformFuncs*, IP_BUILTIN_COUNT> table = [] {
    // Value-initialised, so an index with no assignment below yields null.
    std::array<const IpXformFuncs*, IP_BUILTIN_COUNT> t{};
    t[IP_BUILTIN_JPEG_DECODE] = &XformJpegDecode;
    t[IP_BUILTIN_SCALE] = &XformScale;
    t[IP_BUILTIN_COLOR_SPACE] = &XformColorSpace;
    t[IP_BUILTIN_TABLE_LOOKUP] = &XformTableLookup;
    t[IP_BUILTIN_MIRROR] = &XformMirror;
    t[IP_BUILTIN_REALIGN] = &XformRealign;
    return t;
  }();
  if (index < 0 || index >= IP_BUILTIN_COUNT) return nullptr;
  return table[static_cast<size_t>(index)];
}

}  // namespace imaging
