// Arbitrary bytes through a pipeline of the JPEG transform. The first byte
// picks the input piece size and the transform's arguments; every output byte
// is read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pipeline.h"
#include "pipeline_drain.h"

namespace {
constexpr size_t kPieces[] = {1, 7, 64, 4096, size_t(1) << 20};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const size_t piece = kPieces[mode % 5];
  IpXformRecord record{};
  record.iBuiltin = IP_BUILTIN_JPEG_DECODE;
  record.aArg[0] = (mode >> 3) & 1;  // output layout
  record.aArg[1] = (mode >> 4) & 1;  // strict blocks
  IP_HANDLE h = nullptr;
  if (ipOpen(1, &record, 0, &h) != IP_DONE) {
    if (h != nullptr) ipClose(h);
    return 0;
  }
  DrainAndClose(h, data, size, piece, (mode & 0x20) ? 1 : 5000);
  return 0;
}
