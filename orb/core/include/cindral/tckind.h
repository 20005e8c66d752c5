// Type kinds, numbered as CORBA numbers them; the broker keeps a kind as a
// signed 32-bit value.
#pragma once
#include <cstdint>

enum TCKind : int32_t {
  tk_null = 0,
  tk_void = 1,
  tk_short = 2,
  tk_long = 3,
  tk_ushort = 4,
  tk_ulong = 5,
  tk_float = 6,
  tk_double = 7,
  tk_boolean = 8,
  tk_char = 9,
  tk_octet = 10,
  tk_any = 11,
  tk_TypeCode = 12,
  tk_Principal = 13,  // not supported: no type object is made for it
  tk_objref = 14,
  tk_struct = 15,
  tk_union = 16,
  tk_enum = 17,  // travels as an unsigned long
  tk_string = 18,
  tk_sequence = 19,
  tk_array = 20,
  tk_alias = 21,  // a type object only; no value class of its own
  tk_except = 22,
};

// Kinds 0-10 keep their values in plain cells; every other value is an object.
constexpr bool cindral_is_simple_kind(int32_t kind) { return kind >= tk_null && kind <= tk_octet; }
