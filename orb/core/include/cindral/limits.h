// Fixed caps on what a peer can make the broker allocate, and the one check
// that every count from outside passes before anything is sized by it.
#pragma once
#include <cstddef>
#include <cstdint>

class _Cindral_Transport_InStream;

// Octets in one block (an octet sequence) read from a stream without a known end.
constexpr uint32_t CINDRAL_MAX_UNBOUNDED_BLOCK = 16u << 20;
// Characters in one string read from a stream without a known end.
constexpr uint32_t CINDRAL_MAX_UNBOUNDED_STRING = 1u << 20;
// Memory that the elements of one sequence or array may take, whatever the stream.
constexpr size_t CINDRAL_MAX_SEQUENCE_STORAGE = size_t(256) << 20;
// Nesting of type codes and of values inside values (a hostile recursive type
// must not exhaust the stack).
constexpr int CINDRAL_MAX_NESTING = 64;

// Whether `count` items, each taking at least `wire_minimum` octets on the
// wire and `footprint` octets in memory, may be read from `in`: against the
// octets left where the stream knows its end (and the items take octets),
// otherwise against the unbounded-block cap, and always against the storage cap.
bool cindral_count_fits(const _Cindral_Transport_InStream& in, uint32_t count, uint64_t wire_minimum,
                        size_t footprint);

// Counts one level of nesting on this thread for as long as it lives.
class _Cindral_NestingGuard {
 public:
  _Cindral_NestingGuard();
  ~_Cindral_NestingGuard();
  _Cindral_NestingGuard(const _Cindral_NestingGuard&) = delete;
  _Cindral_NestingGuard& operator=(const _Cindral_NestingGuard&) = delete;
  // false when the level is deeper than CINDRAL_MAX_NESTING.
  explicit operator bool() const { return ok_; }

 private:
  bool ok_;
};
