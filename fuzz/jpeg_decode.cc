// Arbitrary bytes through a pipeline of the JPEG transform. The first byte
// picks the input piece size and the transform's arguments; every output byte
// is read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pipeline.h"

namespace {
constexpr size_t kPieces[] = {1, 7, 64, 4096, size_t(1) << 20};
// Stops a tiny input that describes a huge page from running for long.
constexpr size_t kMaxOutputBytes = size_t(64) << 20;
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
  std::vector<BYTE> out((mode & 0x20) ? 1 : 5000);
  size_t pos = 0, produced_total = 0;
  unsigned sum = 0;
  for (int idle = 0; idle < 100 && produced_total < kMaxOutputBytes;) {
    const bool end = pos >= size;
    const DWORD n = end ? 0 : static_cast<DWORD>(size - pos < piece ? size - pos : piece);
    DWORD used = 0, next = 0, produced = 0, out_pos = 0;
    const WORD r = ipConvert(h, n, end ? nullptr : data + pos, &used, &next, static_cast<DWORD>(out.size()),
                             out.data(), &produced, &out_pos);
    if (used > n || produced > out.size()) __builtin_trap();
    pos += used;
    for (DWORD i = 0; i < produced; ++i) sum += out[i];
    produced_total += produced;
    if (r & (IP_DONE | IP_FATAL_ERROR | IP_INPUT_ERROR)) break;
    idle = (used == 0 && produced == 0) ? idle + 1 : 0;
  }
  IpTraits traits{};
  ipGetTraits(h, nullptr, &traits);
  if (ipClose(h) != IP_DONE) __builtin_trap();
  volatile unsigned sink = sum;
  (void)sink;
  return 0;
}
