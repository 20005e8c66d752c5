// XformColorSpace: converts 24-bit pixels between YCbCr, RGB, L*a*b* and HSL,
// one row per convert call. Rows of fewer bits per pixel pass unchanged.
#include <cstring>

#include "color/color_modes.h"
#include "color/color_tables.h"
#include "row_xform.h"
#include "xforms.h"

namespace imaging::color {
namespace {

struct ColorSpace {
  static constexpr uint32_t kMagic = 0x4BA1DACE;
  uint32_t magic = kMagic;
  IpTraits in_traits = {};
  intptr_t mode = 0;
  uint8_t gamma[256] = {};
  size_t in_row_bytes = 0;
  size_t out_row_bytes = 0;
  RowPositions pos;
  // Picked from the traits and the mode: null for an unknown mode on 24-bit
  // rows, which fails at the first row.
  RowRoutine routine = nullptr;
  bool copy_rows = false;  // fewer than 24 bits per pixel

  bool MapRow(const BYTE* in, BYTE* out) const {
    if (copy_rows) {
      std::memcpy(out, in, in_row_bytes);
    } else if (routine != nullptr) {
      routine(gamma, in, out, static_cast<size_t>(in_traits.iRowPixels));
    } else {
      return false;
    }
    return true;
  }
};

using Base = RowXform<ColorSpace>;

void PickRoutine(ColorSpace& x) {
  x.copy_rows = x.in_traits.iPixelBits < 24;
  x.routine = RoutineForMode(x.mode);
}

WORD Open(IP_XFORM_HANDLE* instance) {
  SharedColorTables();  // built once for the process, here rather than in the first row
  return Base::Open(instance);
}

WORD SetInputTraits(IP_XFORM_HANDLE h, const IpTraits* traits) {
  if (traits == nullptr || traits->iPixelBits > 24) return IP_FATAL_ERROR;
  ColorSpace* x = Base::KeepTraits(h, traits);
  if (x == nullptr) return IP_FATAL_ERROR;
  PickRoutine(*x);
  return IP_DONE;
}

WORD SetArgs(IP_XFORM_HANDLE h, const intptr_t args[8], const BYTE* /*arg_data*/) {
  ColorSpace* x = Base::Get(h);
  if (x == nullptr || args == nullptr || !BuildGammaTable(args[0], args[1], x->gamma)) return IP_FATAL_ERROR;
  x->mode = args[0];
  PickRoutine(*x);
  return IP_DONE;
}

}  // namespace
}  // namespace imaging::color

const IpXformFuncs XformColorSpace = imaging::color::Base::Table({
    .setInputTraits = imaging::color::SetInputTraits,
    .setArgs = imaging::color::SetArgs,
    .open = imaging::color::Open,
});
