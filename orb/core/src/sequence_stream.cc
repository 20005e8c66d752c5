/*
 * Provides CDR streams in memory: output goes to a heap buffer that grows on demand, and octets()
 * gives what was written so far. The encapsulated pair puts a byte-order octet first and reads it
 * back before anything else.
 */
#include "iop/sequence_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

uint8_t* allocate(uint32_t size) { return new (std::nothrow) uint8_t[size > 0 ? size : 1]; }

// A stream that cannot grow still needs this much to be of use.
constexpr uint32_t kSmallestGrowth = 4;

}  // namespace

_IOP_SequenceOutStream::_IOP_SequenceOutStream(uint32_t initial_size)
    : CDR::OutStream(initial_size, allocate(initial_size)), step_(initial_size) {}

_IOP_SequenceOutStream::~_IOP_SequenceOutStream() { delete[] buffer_; }

// There is nowhere to send the octets, so flushing makes room instead: even grow(0) adds at least
// 4.
bool _IOP_SequenceOutStream::flush() { return grow(0); }

bool _IOP_SequenceOutStream::make_room(uint32_t needed) { return grow(needed); }

// With the capacity cut to the length and grow() refusing, no further octet fits.
void _IOP_SequenceOutStream::stop_writing() {
  stopped_ = true;
  capacity_ = length_;
}

bool _IOP_SequenceOutStream::grow(uint32_t needed) {
  if (stopped_) return false;
  // With an initial size of 64, a full buffer of 64 that needs 100 grows to 164. The 64-bit sum
  // lets growth past UINT32_MAX be refused instead of wrapping.
  const uint64_t growth = std::max({uint64_t(step_), uint64_t(needed), uint64_t(kSmallestGrowth)});
  const uint64_t larger = uint64_t(capacity_) + growth;
  if (larger > UINT32_MAX) return false;
  uint8_t* bigger = new (std::nothrow) uint8_t[larger];
  if (bigger == nullptr) return false;
  if (length_ > 0) std::memcpy(bigger, buffer_, length_);
  delete[] buffer_;
  buffer_ = bigger;
  capacity_ = uint32_t(larger);
  return true;
}

_IOP_OctetSeq _IOP_SequenceOutStream::octets() const { return _IOP_OctetSeq(length_, buffer_); }

_IOP_SequenceInStream::_IOP_SequenceInStream(uint32_t length, const uint8_t* data)
    : CDR::InStream(length, data) {}

_IOP_SequenceInStream::_IOP_SequenceInStream(const _IOP_OctetSeq& octets)
    : CDR::InStream(octets.length(), octets.data()), held_(octets) {}

_IOP_EncapsOutStream::_IOP_EncapsOutStream(uint32_t initial_size) : _IOP_SequenceOutStream(initial_size) {
  // Without its byte-order octet the block would be misread: write nothing at all.
  if (!put_boolean(CINDRAL_HOST_BYTE_ORDER)) stop_writing();
}

_IOP_EncapsInStream::_IOP_EncapsInStream(const _IOP_OctetSeq& octets) : _IOP_SequenceInStream(octets) {
  uint8_t order = 0;
  if (get_octet(order)) set_byte_order(order);
}
