// Arbitrary traits, arguments and rows through one of the row transforms:
// scale, colour space, table lookup, mirror or realignment. The first 16
// bytes choose the transform, its traits and its arguments; the rest are the
// rows, offered in pieces. Every output byte is read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/pipeline.h"
#include "pipeline_drain.h"
#include "temp_folder.h"

namespace {

constexpr size_t kHeader = 16;
constexpr int32_t kBuiltins[] = {IP_BUILTIN_SCALE, IP_BUILTIN_COLOR_SPACE, IP_BUILTIN_TABLE_LOOKUP, IP_BUILTIN_MIRROR,
                                 IP_BUILTIN_REALIGN};
constexpr int32_t kBits[] = {1, 8, 16, 24, 32, 48, 64, 0};
constexpr intptr_t kColourModes[] = {0, 1, 2, 3, 4, 5, 100, 7};
constexpr size_t kPieces[] = {1, 5, 64, 4096};

// The realignment writes its log into a data folder: keep it out of the
// user's own.
struct PrivateDataHome {
  test_support::TempFolder folder{"row-xforms-fuzz"};
  PrivateDataHome() {
    if (!folder.path().empty()) setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
  }
};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Caller tables for the lookup kinds that take pointers.
const uint8_t* NarrowTable() {
  static uint8_t t[256];
  for (int i = 0; i < 256; ++i) t[i] = uint8_t(255 - i);
  return t;
}
const uint16_t* WideTable() {
  static uint16_t t[4096];
  for (int i = 0; i < 4096; ++i) t[i] = uint16_t(i * 16 + 3);
  return t;
}

IpXformRecord Record(const uint8_t* h, std::vector<uint16_t>& offsets) {
  IpXformRecord r{};
  r.iBuiltin = kBuiltins[h[0] % 5];
  const uint8_t a = h[8], b = h[9], c = h[10];
  const int32_t word = int32_t(uint32_t(h[11]) | uint32_t(h[12]) << 8 | uint32_t(h[13]) << 16 | uint32_t(h[14]) << 24);
  switch (r.iBuiltin) {
    case IP_BUILTIN_SCALE:  // factors from 1/32 to 8 in 8.24, or raw
      r.aArg[0] = (c & 1) ? word : intptr_t(a + 1) << 19;
      r.aArg[1] = (c & 2) ? word : intptr_t(b + 1) << 19;
      r.aArg[2] = c & 4;
      break;
    case IP_BUILTIN_COLOR_SPACE:
      r.aArg[0] = kColourModes[a % 8];
      r.aArg[1] = intptr_t(b) << 12;
      break;
    case IP_BUILTIN_TABLE_LOOKUP:
      r.aArg[0] = a % 10;
      r.aArg[1] = word;
      if (r.aArg[0] == 0 || r.aArg[0] == 5) r.aArg[1] = r.aArg[2] = r.aArg[3] = intptr_t(NarrowTable());
      if (r.aArg[0] == 7 || r.aArg[0] == 8) r.aArg[1] = r.aArg[2] = r.aArg[3] = intptr_t(WideTable());
      break;
    case IP_BUILTIN_MIRROR:
      r.aArg[0] = a & 1;
      r.aArg[1] = a & 2;
      r.aArg[2] = int16_t(U16(h + 9));
      break;
    default: {  // realignment: offsets made from the header, not the rows
      offsets.resize(a * 4u);
      for (size_t i = 0; i < offsets.size(); ++i) offsets[i] = uint16_t((i * (b + 1) * 7) % (uint32_t(c) * 4 + 1));
      r.aArg[0] = intptr_t(offsets.size());
      r.aArg[1] = word;
      for (int k = 2; k < 8; ++k) r.aArg[k] = int8_t(h[k + 6]);
      const uint16_t* p = offsets.data();
      std::memcpy(r.aArgData, &p, sizeof p);
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PrivateDataHome home;
  if (size < kHeader) return 0;
  const uint8_t* h = data;
  data += kHeader;
  size -= kHeader;
  std::vector<uint16_t> offsets;
  const IpXformRecord record = Record(h, offsets);
  const int32_t bits = kBits[h[3] % 8] != 0 ? kBits[h[3] % 8] : int32_t(h[3]);
  const IpTraits traits{int32_t(U16(h + 1) % 2049), bits, (h[4] & 1) ? 3 : 1, 300, 300, int16_t(U16(h + 5)), -1, -1};
  const size_t piece = kPieces[h[7] % 4];

  IP_HANDLE pipeline = nullptr;
  if (ipOpen(1, &record, 0, &pipeline) != IP_DONE || ipSetInputTraits(pipeline, &traits) != IP_DONE) {
    if (pipeline != nullptr) ipClose(pipeline);
    return 0;
  }
  DrainAndClose(pipeline, data, size, piece, (h[7] & 0x10) ? 1 : 70000);
  return 0;
}
