// The type object of a value's representation seen as one type class, or a
// shared empty one of that class when the value's type is of another kind:
// so the interfaces answer empty names, count 0 and empty references for it.
#pragma once
#include "cindral/idl_types.h"
#include "cindral/tx_type.h"

template <class T>
const T& cindral_type_of(const _Cindral_TxType& value) {
  static const T none(0);
  const T* found = cindral_type_cast<T>(value.type());
  return found != nullptr ? *found : none;
}
