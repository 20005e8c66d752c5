/*
 * Keeps one enum value whose type is given by a representation: the factory builds it, with
 * aliases stripped on the way in, and clone copies representation and value through the copy
 * constructor.
 */
#include "cindral/generic.h"

#include "generic_build.h"

_Cindral_GenericEnum::_Cindral_GenericEnum(const _Cindral_Representation& representation)
    : representation_(cindral_without_alias(representation)) {}

_Cindral_GenericEnum::_Cindral_GenericEnum(const _Cindral_GenericEnum& other)
    : _Cindral_TxType(other),
      _Cindral_EnumBase(other),
      _Cindral_AddressableEnum(other),
      representation_(other.representation_),
      value_(other.value_) {}

_Cindral_ValueHolder _Cindral_GenericEnum::_factory(const _Cindral_Representation& representation) {
  return cindral_new_value<_Cindral_GenericEnum>(representation);
}

_Cindral_ValueHolder _Cindral_GenericEnum::clone() const { return cindral_new_value<_Cindral_GenericEnum>(*this); }

// Ids other than this class's own are passed up to the addressable base.
void* _Cindral_GenericEnum::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableEnum::cast(id);
}
