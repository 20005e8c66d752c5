/*
 * Maps a level to its table of kernel functions, falling back to the scalar table.
 */
#include "simd/kernels.h"

namespace imaging::simd {
namespace {

const Kernels kScalarKernels = {
    InverseDctScalar,
    {InterleaveScalar, InterleaveHalfScalar},
    YccToRgbScalar,
    BlendRowsScalar,
};

}  // namespace

const Kernels& KernelsFor(Level level) {
#if defined(__x86_64__)
  if (level == Level::kAvx2) return kAvx2Kernels;
  if (level == Level::kSse2) return kSse2Kernels;
#else
  (void)level;
#endif
  return kScalarKernels;
}

const Kernels& ActiveKernels() {
  // Bound on the first call, so the whole process stays on one table.
  static const Kernels& kernels = KernelsFor(ActiveLevel());
  return kernels;
}

}  // namespace imaging::simd
