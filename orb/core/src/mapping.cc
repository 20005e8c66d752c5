/*
 * Ties types to representations, makes blank type objects by kind and chooses how default values
 * are created. The base mapping passes a factory on unchanged, while the core mapping puts
 * default_factory in where none is given, so creating a value from such a representation leads
 * back here. Both concrete mappings are single instances built on first use.
 */
#include "cindral/mapping.h"

#include "cindral/idl_types.h"
#include "cindral/object.h"
#include "cindral/value_holder.h"

#include <new>

namespace {

// Takes a kind only to fit the table's signature, since T already settles it. A failed allocation
// gives null.
template <class T>
_Cindral_IDL_BaseType* make_empty(int32_t) {
  return new (std::nothrow) T(1);
}

_Cindral_IDL_BaseType* make_simple(int32_t kind) { return new (std::nothrow) _Cindral_IDL_SimpleType(kind, 1); }

// Indexed by kind.
_Cindral_IDL_BaseType* (*const kEmptyTypes[])(int32_t) = {
    make_simple, make_simple, make_simple, make_simple, make_simple, make_simple, make_simple,
    make_simple, make_simple, make_simple, make_simple, make_simple, make_simple,
    nullptr,  // Principal is not supported
    make_empty<_Cindral_IDL_ObjrefType>,   make_empty<_Cindral_IDL_StructType>,
    make_empty<_Cindral_IDL_UnionType>,    make_empty<_Cindral_IDL_EnumType>,
    make_empty<_Cindral_IDL_StringType>,   make_empty<_Cindral_IDL_SequenceType>,
    make_empty<_Cindral_IDL_ArrayType>,    make_empty<_Cindral_IDL_AliasType>,
    make_empty<_Cindral_IDL_ExceptType>,
};

}  // namespace

_Cindral_Mapping::_Cindral_Mapping(const _Cindral_String& name, double version) : name_(name), version_(version) {}

_Cindral_Representation _Cindral_Mapping::make_representation(const _Cindral_TypeRef& type, int32_t variant,
                                                              _Cindral_ValueFactory factory) const {
  return _Cindral_Representation(type, *this, variant, factory);
}

_Cindral_IDL_BaseType* _Cindral_Mapping::empty_type(int32_t kind) const {
  // Kinds run from 0 to 22. Both -1 and 23 give null, and so does 13, whose entry is empty. Null
  // can also mean that memory ran out.
  if (kind < 0 || size_t(kind) >= std::size(kEmptyTypes) || kEmptyTypes[kind] == nullptr) return nullptr;
  return kEmptyTypes[kind](kind);
}

// Separate mapping objects with the same name and version count as equal; identity plays no part.
bool _Cindral_Mapping::equals(const _Cindral_Mapping& other) const {
  return name_ == other.name_ && version_ == other.version_;
}

_Cindral_CoreMapping::_Cindral_CoreMapping() : _Cindral_Mapping(_Cindral_String("Cindral Core"), 1.0) {}

const _Cindral_CoreMapping& _Cindral_CoreMapping::instance() {
  static const _Cindral_CoreMapping mapping;
  return mapping;
}

_Cindral_Representation _Cindral_CoreMapping::make_representation(const _Cindral_TypeRef& type, int32_t variant,
                                                                  _Cindral_ValueFactory factory) const {
  return _Cindral_Mapping::make_representation(type, variant, factory != nullptr ? factory : default_factory);
}

_Cindral_ValueHolder _Cindral_CoreMapping::default_factory(const _Cindral_Representation& representation) {
  const int32_t kind = representation.type().kind();
  // Relies on the basic kinds from tk_short to tk_octet being consecutive: a kind added between
  // them would get a cell as well.
  if (kind >= tk_short && kind <= tk_octet) return _Cindral_ValueHolder::new_cell(kind);
  if (kind == tk_TypeCode) return _Cindral_TypeRef::_factory(representation);
  if (kind == tk_objref) return _Cindral_Object::_factory(representation);
  // Strings are made from their own representation, so the mapping and variant of the one passed
  // in have no effect.
  if (kind == tk_string) return _Cindral_String::_representation().create_value();
  return _Cindral_ValueHolder::make_empty();
}

_VEK_Mapping::_VEK_Mapping() : _Cindral_Mapping(_Cindral_String("VEK"), 1.0) {}

const _VEK_Mapping& _VEK_Mapping::instance() {
  static const _VEK_Mapping mapping;
  return mapping;
}
