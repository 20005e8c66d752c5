#include "cindral/limits.h"

#include "cindral/transport_stream.h"

#include <algorithm>

namespace {

thread_local int nesting = 0;

}  // namespace

bool cindral_count_fits(const _Cindral_Transport_InStream& in, uint32_t count, uint64_t wire_minimum,
                        size_t footprint) {
  if (count == 0) return true;
  const uint64_t memory = uint64_t(count) * std::max<size_t>(footprint, 1);  // < 2^32 * 2^32 for any real size
  if (footprint > UINT32_MAX || memory > CINDRAL_MAX_SEQUENCE_STORAGE) return false;
  const std::optional<uint32_t> left = in.remaining();
  if (left && wire_minimum > 0) return wire_minimum <= *left && count <= *left / wire_minimum;
  // Items that take no octets are bounded by memory alone, as where the end is unknown.
  return memory <= CINDRAL_MAX_UNBOUNDED_BLOCK &&
         (wire_minimum == 0 || count <= CINDRAL_MAX_UNBOUNDED_BLOCK / wire_minimum);
}

_Cindral_NestingGuard::_Cindral_NestingGuard() : ok_(++nesting <= CINDRAL_MAX_NESTING) {}

_Cindral_NestingGuard::~_Cindral_NestingGuard() { --nesting; }
