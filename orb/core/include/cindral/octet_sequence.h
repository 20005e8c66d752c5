// The IDL sequence of octets: raw data in one block, owned or borrowed,
// which travels as a count and one block copy each way (scan packets carry
// their image data in one).
#pragma once
#include "cindral/sequence_base.h"

#include <cstddef>
#include <cstdint>

template <class T>
class _VEK_Sequence;

template <>
class _VEK_Sequence<unsigned char> : public virtual _Cindral_AddressableSequence {
 public:
  // No buffer, length 0.
  _VEK_Sequence() = default;
  // A private copy of an owned buffer; a borrowed one is shared, still
  // borrowed. A copy that cannot be allocated is empty.
  _VEK_Sequence(const _VEK_Sequence& other);
  _VEK_Sequence& operator=(const _VEK_Sequence& other);
  ~_VEK_Sequence() override;

  unsigned char* buffer() const { return buffer_; }
  bool owns_buffer() const { return owns_ != 0; }

  // Installs `count` octets: mode 0 a new owned copy, 1 the buffer itself
  // (owned; from new[]), 2 the buffer borrowed. 0 while a borrowed buffer is
  // still installed (it stays); an owned one is freed first.
  int32_t replace(unsigned char* buffer, uint32_t count, int32_t mode);

  uint32_t length() const override { return length_; }
  // Shrinking keeps the buffer; growing moves the octets into a new owned
  // buffer, zero-filled (false, unchanged, when it cannot be had).
  bool set_length(uint32_t count) override;
  // A holder referring to octet `index` in place; empty at or past the length.
  _Cindral_ValueHolder element_reference(uint32_t index) override;
  // Not supported: 0.
  bool set_element(uint32_t, const _Cindral_ValueHolder&, int32_t) override { return false; }

  // The octets in one block (after the count the base writes).
  bool marshal_elements(_Cindral_Transport_OutStream& out) override;
  // A new buffer, one block read, and only then is the old buffer let go:
  // on failure the sequence keeps its old contents.
  bool unmarshal_elements(uint32_t count, _Cindral_Transport_InStream& in) override;

  // An unbounded sequence of octets.
  static const _Cindral_TypeRef& _type();
  // The language mapping's representation, variant 1.
  static const _Cindral_Representation& _representation();
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);
  static _VEK_Sequence* extract(const _Cindral_ValueHolder& holder);

  const _Cindral_Representation& representation() const override { return _representation(); }
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;

 protected:
  size_t element_footprint() const override { return 1; }

 private:
  void let_go();

  unsigned char* buffer_ = nullptr;
  uint32_t length_ = 0;
  int32_t owns_ = 1;
};
