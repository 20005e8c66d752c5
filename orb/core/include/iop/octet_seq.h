// A shared, immutable block of octets: the bodies of profiles, object keys,
// encapsulations. Copies share one counted body, so passing a block around
// costs a reference count. A null sequence behaves as an empty one.
#pragma once
#include "cindral/counted.h"
#include "cindral/octet_sequence.h"
#include "cindral/string.h"
#include "cindral/transport_stream.h"

#include <cstdint>

class OctetSeqRep;

class _IOP_OctetSeq {
 public:
  _IOP_OctetSeq();
  // A copy of `length` octets at `data`. When the copy cannot be allocated
  // the sequence stays empty.
  _IOP_OctetSeq(uint32_t length, const uint8_t* data);
  // A copy of the octets of an IDL octet sequence.
  explicit _IOP_OctetSeq(const _VEK_Sequence<unsigned char>& octets);
  _IOP_OctetSeq(const _IOP_OctetSeq& other);
  _IOP_OctetSeq(_IOP_OctetSeq&& other) noexcept;
  _IOP_OctetSeq& operator=(const _IOP_OctetSeq& other);
  _IOP_OctetSeq& operator=(_IOP_OctetSeq&& other) noexcept;
  ~_IOP_OctetSeq();

  uint32_t length() const;
  const uint8_t* data() const;  // null when empty

  // An unsigned long count, then the octets (no alignment after the count).
  bool write(_Cindral_Transport_OutStream& out) const;
  // Reads a count and that many octets. A count beyond what the stream has
  // left, or beyond the cap where its end is not known, fails before
  // anything is allocated; on any failure the old contents stay.
  bool read(_Cindral_Transport_InStream& in);

  // Two upper-case hexadecimal digits per octet, high nibble first.
  _Cindral_String to_hex() const;
  // The octets taken as characters.
  _Cindral_String to_text() const;

  // 0 when equal (the same body, both empty, or the same octets), else 1.
  static int32_t compare(const _IOP_OctetSeq& a, const _IOP_OctetSeq& b);
  friend bool operator==(const _IOP_OctetSeq& a, const _IOP_OctetSeq& b) { return compare(a, b) == 0; }

 private:
  explicit _IOP_OctetSeq(OctetSeqRep* rep);  // takes a new body

  _Cindral_Counted<OctetSeqRep> rep_;
};
