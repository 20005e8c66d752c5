// A representation says what a value is: an IDL type under the language
// mapping that made the value's class, a variant flag that tells apart
// classes of one type, and a factory that makes a default value. Two are
// equal when their types are structurally equal, their mappings the same
// object and their variants equal; the factory does not count.
#pragma once
#include "cindral/type_ref.h"

#include <cstdint>

class _Cindral_Mapping;
class _Cindral_Representation;

// Makes a default value of a representation, in a holder that owns it (an
// empty holder when none can be made).
using _Cindral_ValueFactory = _Cindral_ValueHolder (*)(const _Cindral_Representation& representation);

class _Cindral_Representation {
 public:
  // The empty type under the core mapping, variant 0, no factory.
  _Cindral_Representation();
  _Cindral_Representation(const _Cindral_TypeRef& type, const _Cindral_Mapping& mapping, int32_t variant,
                          _Cindral_ValueFactory factory);

  const _Cindral_TypeRef& type() const { return type_; }
  const _Cindral_Mapping& mapping() const { return *mapping_; }
  int32_t variant() const { return variant_; }
  _Cindral_ValueFactory factory() const { return factory_; }

  // The factory's value, or an empty holder when there is no factory.
  _Cindral_ValueHolder create_value() const;

  friend bool operator==(const _Cindral_Representation& a, const _Cindral_Representation& b);

  // The representation of an empty holder.
  static const _Cindral_Representation& empty();
  // The core mapping's representation of a simple kind (2-10) with variant 0
  // or 1; holders of simple cells use variant 1. The empty representation
  // for any other kind.
  static const _Cindral_Representation& simple(int32_t kind, int32_t variant);

 private:
  _Cindral_TypeRef type_;
  const _Cindral_Mapping* mapping_;
  int32_t variant_ = 0;
  _Cindral_ValueFactory factory_ = nullptr;
};
