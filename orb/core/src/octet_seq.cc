/*
 * Holds a run of octets in a body that nothing here alters once it is built, so copying a sequence
 * just passes on rep_. The octets come from a caller's buffer or from a stream, where their count
 * goes ahead of them. Failed allocations do not throw here: they end in an empty sequence, a
 * default string or a false return.
 */
#include "iop/octet_seq.h"

#include "cindral/limits.h"
#include "zotl/body.h"

#include <cstring>
#include <memory>
#include <new>

class OctetSeqRep : public ZOTL_Body {
 public:
  OctetSeqRep(std::unique_ptr<uint8_t[]> data, uint32_t length)
      : data_(std::move(data)), length_(length) {}
  const uint8_t* data() const { return data_.get(); }
  uint32_t length() const { return length_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  uint32_t length_;
};

namespace {

std::unique_ptr<uint8_t[]> allocate(uint32_t length) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[length]);
}

// Takes the octets by value, so they are freed with the argument when the body cannot be had.
OctetSeqRep* new_rep(std::unique_ptr<uint8_t[]> data, uint32_t length) {
  return new (std::nothrow) OctetSeqRep(std::move(data), length);
}

}  // namespace

_IOP_OctetSeq::_IOP_OctetSeq() = default;

_IOP_OctetSeq::_IOP_OctetSeq(OctetSeqRep* rep) : rep_(rep) {}

// Zero octets, null data or a failed allocation leave rep_ null, and length() is then 0.
_IOP_OctetSeq::_IOP_OctetSeq(uint32_t length, const uint8_t* data) {
  if (length == 0 || data == nullptr) return;
  std::unique_ptr<uint8_t[]> copy = allocate(length);
  if (copy == nullptr) return;
  std::memcpy(copy.get(), data, length);
  *this = _IOP_OctetSeq(new_rep(std::move(copy), length));
}

_IOP_OctetSeq::_IOP_OctetSeq(const _VEK_Sequence<unsigned char>& octets)
    : _IOP_OctetSeq(octets.length(), octets.buffer()) {}

_IOP_OctetSeq::_IOP_OctetSeq(const _IOP_OctetSeq& other) = default;
_IOP_OctetSeq::_IOP_OctetSeq(_IOP_OctetSeq&& other) noexcept = default;
_IOP_OctetSeq& _IOP_OctetSeq::operator=(const _IOP_OctetSeq& other) = default;
_IOP_OctetSeq& _IOP_OctetSeq::operator=(_IOP_OctetSeq&& other) noexcept = default;
_IOP_OctetSeq::~_IOP_OctetSeq() = default;

uint32_t _IOP_OctetSeq::length() const { return !rep_.is_null() ? rep_->length() : 0; }

const uint8_t* _IOP_OctetSeq::data() const { return !rep_.is_null() ? rep_->data() : nullptr; }

bool _IOP_OctetSeq::write(_Cindral_Transport_OutStream& out) const {
  if (!out.put_ulong(length())) return false;
  return length() == 0 || out.put_octets(data(), length());
}

bool _IOP_OctetSeq::read(_Cindral_Transport_InStream& in) {
  uint32_t count = 0;
  if (!in.get_ulong(count)) return false;
  const std::optional<uint32_t> left = in.remaining();
  // Checked before any memory is taken for the count. *this is assigned only at the end, so a
  // failed read leaves the old octets in place.
  if ((left && count > *left) || count > CINDRAL_MAX_UNBOUNDED_BLOCK) return false;
  std::unique_ptr<uint8_t[]> octets;
  if (count > 0) {
    octets = allocate(count);
    if (octets == nullptr || !in.get_octets(octets.get(), count)) return false;
  }
  // A count of 0 still gets a body, with null data; compare() finds it equal to a sequence without
  // one.
  OctetSeqRep* rep = new_rep(std::move(octets), count);
  if (rep == nullptr) return false;
  *this = _IOP_OctetSeq(rep);
  return true;
}

_Cindral_String _IOP_OctetSeq::to_hex() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const uint32_t count = length();
  // The digit count must fit an int32_t: at most 1073741823 octets, giving 2147483646 digits.
  if (count == 0 || count > uint32_t(INT32_MAX) / 2) return _Cindral_String();
  std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(count) * 2 + 1]);
  if (text == nullptr) return _Cindral_String();
  for (uint32_t i = 0; i < count; ++i) {
    // High half first: octet 0x3F becomes '3', then 'F'.
    text[2 * i] = kDigits[data()[i] >> 4];
    text[2 * i + 1] = kDigits[data()[i] & 0x0F];
  }
  text[size_t(count) * 2] = '\0';
  return _Cindral_String(text.release(), int32_t(count * 2), CINDRAL_ADOPT);
}

_Cindral_String _IOP_OctetSeq::to_text() const {
  if (length() > uint32_t(INT32_MAX)) return _Cindral_String();
  return _Cindral_String(reinterpret_cast<const char*>(data()), int32_t(length()));
}

// Tells equal from unequal only: 1 says nothing about order.
int32_t _IOP_OctetSeq::compare(const _IOP_OctetSeq& a, const _IOP_OctetSeq& b) {
  if (a.rep_ == b.rep_) return 0;
  if (a.length() != b.length()) return 1;
  if (a.length() == 0) return 0;
  return std::memcmp(a.data(), b.data(), a.length()) == 0 ? 0 : 1;
}
