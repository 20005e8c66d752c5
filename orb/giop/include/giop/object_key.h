// The keys form of an object key, which every transport of this broker
// writes for its own objects: an encapsulation of the transport's magic as
// raw characters (no count, no NUL), then key A and key B as octet sequences.
#pragma once
#include "cindral/string.h"
#include "iop/octet_seq.h"

#include <string_view>

namespace GIOP {

// Keys A and B of a key in the keys form of `magic`; false for a raw key or
// one of another magic.
bool read_object_keys(const _IOP_OctetSeq& key, std::string_view magic, _Cindral_String& key_a,
                      _Cindral_String& key_b);
// The keys form in this broker's byte order; empty when it cannot be made.
_IOP_OctetSeq object_keys(std::string_view magic, const _Cindral_String& key_a, const _Cindral_String& key_b);

}  // namespace GIOP
