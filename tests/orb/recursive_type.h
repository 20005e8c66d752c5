// struct S { sequence<S> kids; }, built statically: the recursive type the
// type-code and out-of-memory tests compare, write and read.
#pragma once
#include "cindral/idl_types.h"

struct Recursive {
  const _Cindral_String names[1] = {_Cindral_String("kids")};
  _Cindral_TypeRef members[1];
  _Cindral_IDL_StructType s{_Cindral_String("IDL:S:1.0"), _Cindral_String("S"), 1, names, members, 0};
  _Cindral_IDL_SequenceType kids{_Cindral_TypeRef(&s), 0, 0};
  Recursive() { members[0] = _Cindral_TypeRef(&kids); }
  _Cindral_TypeRef ref() { return _Cindral_TypeRef(&s); }
};
