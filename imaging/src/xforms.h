// The built-in transforms. Each lives in its own folder and exports only its
// table of entry points.
#pragma once
#include "imaging/pipeline.h"

extern const IpXformFuncs XformJpegDecode;
extern const IpXformFuncs XformScale;
extern const IpXformFuncs XformColorSpace;
extern const IpXformFuncs XformTableLookup;
extern const IpXformFuncs XformMirror;
extern const IpXformFuncs XformRealign;

namespace imaging {
// The built-in table entry at `index`, or null for an empty entry or an index
// outside the table.
const IpXformFuncs* BuiltinXform(int32_t index);
}  // namespace imaging
