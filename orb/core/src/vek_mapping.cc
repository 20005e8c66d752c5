/*
 * Chooses the representation for values of a type, with the first matching rule deciding. Simple
 * kinds and strings come first, then a factory given by the caller, then the classes for any,
 * object references and type codes, then a registered exception, and last the generic values.
 */
#include "cindral/any.h"
#include "cindral/generic.h"
#include "cindral/idl_types.h"
#include "cindral/mapping.h"
#include "cindral/object.h"
#include "cindral/representation_list.h"
#include "cindral/value_holder.h"

namespace {

// The generic value that stands for a type without a generated class.
_Cindral_ValueFactory generic_factory(int32_t kind) {
  switch (kind) {
    case tk_struct: return _Cindral_GenericStruct::_factory;
    case tk_union: return _Cindral_GenericUnion::_factory;
    case tk_enum: return _Cindral_GenericEnum::_factory;
    case tk_sequence: return _Cindral_GenericSequence::_factory;
    case tk_array: return _Cindral_GenericArray::_factory;
    case tk_except: return _Cindral_GenericException::_factory;
    default: return nullptr;
  }
}

}  // namespace

_Cindral_Representation _VEK_Mapping::make_representation(const _Cindral_TypeRef& type, int32_t variant,
                                                          _Cindral_ValueFactory factory) const {
  // Values of an alias are values of the type it names.
  const _Cindral_TypeRef resolved = cindral_resolve_alias(type);
  const int32_t kind = resolved.kind();
  // Tested before the factory, so a factory passed for a simple kind or a string has no effect.
  if (kind >= tk_short && kind <= tk_octet) return _Cindral_Representation::simple(kind, 0);
  if (kind == tk_string) return _Cindral_String::_representation();
  // A given factory wins over the rules below: tk_any with a factory gets that factory's
  // representation, and without one it gets that of _VEK_Any.
  if (factory != nullptr) return _Cindral_Mapping::make_representation(resolved, variant, factory);
  if (kind == tk_any) return _VEK_Any::_representation();
  if (kind == tk_objref) return _VEK_Object::_representation();
  // A type code member or element needs a value like any other.
  if (kind == tk_TypeCode) return _Cindral_TypeRef::_representation();
  if (kind == tk_except) {
    const auto* except = cindral_type_cast<_Cindral_IDL_ExceptType>(resolved);
    const _Cindral_Representation* registered =
        except != nullptr ? _VEK_RepresentationList::instance().find(except->id()) : nullptr;
    // An exception whose id is not registered falls through to the generic exception below.
    if (registered != nullptr) return *registered;
  }
  return _Cindral_Mapping::make_representation(resolved, variant, generic_factory(kind));
}
