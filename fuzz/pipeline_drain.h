// Runs a fuzz input through an open pipeline: offered in pieces of `piece`
// bytes, then the end of the input, output taken `out_room` bytes at a time
// until the pipeline is done, fails or stops moving. Every output byte is
// read; a count out of range traps. Closes the pipeline.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pipeline.h"

inline void DrainAndClose(IP_HANDLE h, const uint8_t* data, size_t size, size_t piece, size_t out_room) {
  // Stops a tiny input that describes a huge page from running for long.
  constexpr size_t kMaxOutputBytes = size_t(64) << 20;
  std::vector<BYTE> out(out_room);
  size_t pos = 0, produced_total = 0;
  unsigned sum = 0;
  for (int idle = 0; idle < 100 && produced_total < kMaxOutputBytes;) {
    const bool end = pos >= size;
    const DWORD n = end ? 0 : static_cast<DWORD>(size - pos < piece ? size - pos : piece);
    DWORD used = 0, next = 0, produced = 0, out_pos = 0;
    const WORD r = ipConvert(h, n, end ? nullptr : data + pos, &used, &next, static_cast<DWORD>(out.size()), out.data(),
                             &produced, &out_pos);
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
}
