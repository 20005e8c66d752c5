// XformTableLookup: maps every sample of a row through tables built from the
// arguments: the caller's, identity, gamma, threshold, bit reversal, one per
// channel, or a clipped ramp; 16-bit samples through 16-bit tables.
#include "lookup/lookup_tables.h"
#include "row_xform.h"
#include "xforms.h"

namespace imaging::lookup {
namespace {

struct TableLookup {
  static constexpr uint32_t kMagic = 0x4BA1DACE;
  uint32_t magic = kMagic;
  IpTraits in_traits = {};
  size_t in_row_bytes = 0;
  size_t out_row_bytes = 0;
  size_t pixel_bytes = 1;
  intptr_t kind = kTableIdentity;
  Tables tables;
  LookupRow map = nullptr;  // null until the arguments are set
  RowPositions pos;

  bool MapRow(const BYTE* in, BYTE* out) const {
    if (map == nullptr) return false;
    map(tables, in, out, in_row_bytes, pixel_bytes);
    return true;
  }
};

using Base = RowXform<TableLookup>;

bool WideSamples(const TableLookup& x) { return x.in_traits.iPixelBits == 16 || x.in_traits.iPixelBits == 48; }

WORD SetInputTraits(IP_XFORM_HANDLE h, const IpTraits* traits) {
  TableLookup* x = Base::KeepTraits(h, traits);
  if (x == nullptr) return IP_FATAL_ERROR;
  x->pixel_bytes = traits->iPixelBits >= 8 ? static_cast<size_t>(traits->iPixelBits / 8) : 1;
  return IP_DONE;
}

WORD SetArgs(IP_XFORM_HANDLE h, const intptr_t args[8], const BYTE* /*arg_data*/) {
  TableLookup* x = Base::Get(h);
  if (x == nullptr || args == nullptr) return IP_FATAL_ERROR;
  x->map = nullptr;
  if (!BuildTables(args[0], args, WideSamples(*x), &x->tables)) return IP_FATAL_ERROR;
  x->kind = args[0];
  x->map = RoutineFor(x->kind, x->tables, WideSamples(*x));
  return IP_DONE;
}

}  // namespace
}  // namespace imaging::lookup

const IpXformFuncs XformTableLookup = imaging::lookup::Base::Table({
    .setInputTraits = imaging::lookup::SetInputTraits,
    .setArgs = imaging::lookup::SetArgs,
});
