// Generic structs and exceptions: members made from the member types of the
// representation's type.
#include "cindral/generic.h"

#include "cindral/idl_types.h"
#include "generic_build.h"

#include <cstdio>

namespace {

// Default members for a struct or exception type (an exception type is a
// struct type with another kind).
template <class Type>
void make_members(_Cindral_GenericParts& members, const _Cindral_Representation& representation) {
  // A type object of another class gives null, and the value is then left without members.
  const Type* type = cindral_type_cast<Type>(representation.type());
  if (type == nullptr) return;
  // Growth is all or nothing, so a failure leaves the list empty rather than partly filled. The
  // callback is used only during this call, which is why it can hold a plain pointer to the type.
  members.resize(type->member_count(), representation.mapping(),
                 [type](uint32_t i) -> const _Cindral_TypeRef& { return type->member_type(i); });
}

}  // namespace

_Cindral_GenericStruct::_Cindral_GenericStruct(const _Cindral_Representation& representation)
    : representation_(cindral_without_alias(representation)) {
  // Passes the stored representation, not the argument, so that the cast in make_members meets the
  // struct type itself and not an alias of it.
  make_members<_Cindral_IDL_StructType>(members_, representation_);
}

// Copying the member list clones each member and throws std::bad_alloc if one cannot be cloned, so
// no half-copied struct comes about.
_Cindral_GenericStruct::_Cindral_GenericStruct(const _Cindral_GenericStruct& other)
    : _Cindral_TxType(other),
      _Cindral_StructBase(other),
      _Cindral_AddressableStruct(other),
      representation_(other.representation_),
      members_(other.members_) {}

_Cindral_ValueHolder _Cindral_GenericStruct::_factory(const _Cindral_Representation& representation) {
  return cindral_new_value<_Cindral_GenericStruct>(representation);
}

// The declared member type is what the value's type is compared with, aliases resolved on both
// sides. When this returns false, the old member is still in place.
bool _Cindral_GenericStruct::set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) {
  return members_.set(index, value, mode, member_type(index));
}

// An empty member makes this fail, unless its declared type is null or void.
bool _Cindral_GenericStruct::marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) {
  return members_.marshal(index, out, member_type(index));
}

_Cindral_ValueHolder _Cindral_GenericStruct::clone() const { return cindral_new_value<_Cindral_GenericStruct>(*this); }

void* _Cindral_GenericStruct::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableStruct::cast(id);
}

_Cindral_GenericException::_Cindral_GenericException(const _Cindral_Representation& representation,
                                                     int32_t category)
    : representation_(cindral_without_alias(representation)), category_(category) {
  make_members<_Cindral_IDL_ExceptType>(members_, representation_);
}

_Cindral_GenericException::_Cindral_GenericException(const _Cindral_GenericException& other)
    : _Cindral_TxType(other),
      _Cindral_ExceptionBase(other),
      _Cindral_AddressableException(other),
      representation_(other.representation_),
      category_(other.category_),
      members_(other.members_) {}

// Values made through a representation are user exceptions; any other category has to be given to
// the constructor directly.
_Cindral_ValueHolder _Cindral_GenericException::_factory(const _Cindral_Representation& representation) {
  return cindral_new_value<_Cindral_GenericException>(representation, int32_t(kUser));
}

// Throws nothing: it prints the message, followed by the system's text for the current errno, and
// returns to the caller.
void _Cindral_GenericException::_raise() { std::perror(" Cindral::GenericException raised, but not compiled +eh"); }

bool _Cindral_GenericException::set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) {
  return members_.set(index, value, mode, member_type(index));
}

bool _Cindral_GenericException::marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) {
  return members_.marshal(index, out, member_type(index));
}

// The category goes along with the members, so a clone need not be a user exception as one from
// the factory is.
_Cindral_ValueHolder _Cindral_GenericException::clone() const {
  return cindral_new_value<_Cindral_GenericException>(*this);
}

void* _Cindral_GenericException::cast(_Cindral_ClassId id) {
  return id == class_id() ? this : _Cindral_AddressableException::cast(id);
}
