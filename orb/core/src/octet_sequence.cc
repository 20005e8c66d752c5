/*
 * Keeps a resizable run of octets in a buffer that is owned or borrowed, as owns_ tells. let_go()
 * is the one place that frees buffer_, and it leaves an empty, owning sequence; code that installs
 * another buffer gets it ready first and calls let_go() just before the switch. The rest ties the
 * sequence to the mapping layer through its type, its representation and a factory for new values.
 */
#include "cindral/octet_sequence.h"

#include "cindral/idl_types.h"
#include "cindral/limits.h"
#include "cindral/mapping.h"
#include "cindral/transport_stream.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

unsigned char* copy_of(const unsigned char* octets, uint32_t count, uint32_t size) {
  unsigned char* copy = new (std::nothrow) unsigned char[size];
  if (copy == nullptr) return nullptr;
  if (count > 0) std::memcpy(copy, octets, count);
  if (size > count) std::memset(copy + count, 0, size - count);
  return copy;
}

}  // namespace

_VEK_Sequence<unsigned char>::_VEK_Sequence(const _VEK_Sequence& other)
    : _Cindral_TxType(other), _Cindral_SequenceBase(other), _Cindral_AddressableSequence(other) {
  *this = other;
}

// An owned buffer is duplicated, but a borrowed one is shared, so it must outlive both sequences.
// If the duplicate cannot be allocated, the target ends up empty instead of keeping its old
// octets.
_VEK_Sequence<unsigned char>& _VEK_Sequence<unsigned char>::operator=(const _VEK_Sequence& other) {
  if (this == &other) return *this;
  unsigned char* buffer = other.buffer_;
  if (other.owns_ != 0 && other.buffer_ != nullptr) {
    buffer = copy_of(other.buffer_, other.length_, other.length_);
    if (buffer == nullptr) {
      let_go();
      return *this;
    }
  }
  let_go();
  buffer_ = buffer;
  length_ = other.length_;
  owns_ = other.owns_;
  return *this;
}

_VEK_Sequence<unsigned char>::~_VEK_Sequence() { let_go(); }

void _VEK_Sequence<unsigned char>::let_go() {
  if (owns_ != 0) delete[] buffer_;
  buffer_ = nullptr;
  length_ = 0;
  owns_ = 1;
}

// Returns 0 and changes nothing while a borrowed buffer is installed, for a null buffer with a
// count above 0, or when the copy fails. An adopted buffer must come from new[], since let_go()
// uses delete[].
int32_t _VEK_Sequence<unsigned char>::replace(unsigned char* buffer, uint32_t count, int32_t mode) {
  if ((owns_ == 0 && buffer_ != nullptr) || (buffer == nullptr && count > 0)) return 0;
  unsigned char* installed = buffer;
  if (mode == CINDRAL_COPY && buffer != nullptr) {
    installed = copy_of(buffer, count, count);
    if (installed == nullptr) return 0;
  }
  let_go();
  buffer_ = installed;
  length_ = count;
  owns_ = mode == CINDRAL_BORROW ? 0 : 1;
  return 1;
}

// Shrinking only lowers length_ and keeps the buffer. Growing moves to a new owned buffer, even
// from a borrowed one: from 3 to 5, three octets are copied and two are zeroed.
bool _VEK_Sequence<unsigned char>::set_length(uint32_t count) {
  if (count <= length_) {
    length_ = count;
    return true;
  }
  if (count > CINDRAL_MAX_SEQUENCE_STORAGE) return false;
  unsigned char* larger = copy_of(buffer_, length_, count);
  if (larger == nullptr) return false;
  let_go();
  buffer_ = larger;
  length_ = count;
  return true;
}

// The reference points into buffer_, so it goes stale once let_go() runs, for instance when the
// sequence grows.
_Cindral_ValueHolder _VEK_Sequence<unsigned char>::element_reference(uint32_t index) {
  return index < length_ ? _Cindral_ValueHolder::from_octet(buffer_ + index) : _Cindral_ValueHolder::make_empty();
}

bool _VEK_Sequence<unsigned char>::marshal_elements(_Cindral_Transport_OutStream& out) {
  return length_ == 0 || out.put_octets(buffer_, length_);
}

// Reads into a separate buffer, so a failed read keeps the old elements. let_go() sets owns_,
// which makes the new buffer ours to free.
bool _VEK_Sequence<unsigned char>::unmarshal_elements(uint32_t count, _Cindral_Transport_InStream& in) {
  std::unique_ptr<unsigned char[]> octets(new (std::nothrow) unsigned char[count]);
  if (octets == nullptr || !in.get_octets(octets.get(), count)) return false;
  let_go();
  buffer_ = octets.release();
  length_ = count;
  return true;
}

const _Cindral_TypeRef& _VEK_Sequence<unsigned char>::_type() {
  static _Cindral_IDL_SequenceType type(_Cindral_TypeRef::simple(tk_octet), 0, 0);
  static const _Cindral_TypeRef ref(&type);
  return ref;
}

const _Cindral_Representation& _VEK_Sequence<unsigned char>::_representation() {
  static const _Cindral_Representation representation =
      _VEK_Mapping::instance().make_representation(_type(), 1, _factory);
  return representation;
}

_Cindral_ValueHolder _VEK_Sequence<unsigned char>::_factory(const _Cindral_Representation&) {
  return cindral_new_value<_VEK_Sequence>();
}

_VEK_Sequence<unsigned char>* _VEK_Sequence<unsigned char>::extract(const _Cindral_ValueHolder& holder) {
  return static_cast<_VEK_Sequence*>(holder.get(_representation()));
}

void* _VEK_Sequence<unsigned char>::narrow(const _Cindral_Representation& asked) {
  return narrow_to(this, _representation(), asked);
}

_Cindral_ValueHolder _VEK_Sequence<unsigned char>::clone() const { return cindral_new_value<_VEK_Sequence>(*this); }
