// The IOR: how object references travel. On the wire: the repository id as a
// string, an unsigned long count of profiles, and per profile its tag and
// its body as an octet sequence; the nil reference is an empty id and no
// profiles. As text: "IOR:" and two hexadecimal digits per octet of an
// encapsulation that holds the IOR.
#pragma once
#include "cindral/object_record.h"
#include "cindral/transport_stream.h"
#include "cindral/type_ref.h"

// Writes the record (null: the nil reference). Without a type id of its own
// the record carries the repository id of its servant's type, else of
// `static_type`, when that is an object-reference type.
bool write_ior(_Cindral_Transport_OutStream& out, _Cindral_ObjectRecord* record, const _Cindral_TypeRef& static_type);
// Reads an IOR into *record: a shared record with one reference for the
// caller, or null for the nil reference. On failure *record is null.
bool read_ior(_Cindral_Transport_InStream& in, _Cindral_ObjectRecord** record);

// "IOR:" and upper-case digits.
bool ior_to_string(_Cindral_ObjectRecord* record, const _Cindral_TypeRef& static_type, _Cindral_String* text);
// Parses IOR text: the prefix exactly "IOR:", digits of either case, a
// trailing odd digit ignored, a character that is no digit taken as 0.
// false for text that is not IOR text or whose IOR cannot be read.
bool object_record_from_string(const _Cindral_String& text, _Cindral_ObjectRecord** record);
