// What the bases of the kinds of value (struct, exception, enum, union,
// array, sequence) and their addressable interfaces share, written once:
// their class identity in `cast`, `narrow` for a kind's generic
// representation, and the accessors that answer from the value's type object.
#pragma once
#include "cindral/idl_types.h"
#include "cindral/representation.h"
#include "cindral/string.h"
#include "cindral/tx_type.h"

#include <cstdint>

// A class that takes part in `cast`: its own id answers its own sub-object,
// any other id is asked of Base (a virtual base, as every value class keeps it).
template <class Self, class Base>
class _Cindral_ValueClass : public virtual Base {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<Self>(); }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? static_cast<Self*>(this) : Base::cast(id); }
};

// The addressable interface of a kind of value that has a generic
// representation (Self's _addressable_representation()): `narrow` answers
// Self for it, so that any value of the kind is reached through it.
template <class Self, class Base>
class _Cindral_AddressableClass : public _Cindral_ValueClass<Self, Base> {
 public:
  void* narrow(const _Cindral_Representation& asked) override {
    return this->narrow_to(static_cast<Self*>(this), Self::_addressable_representation(), asked);
  }
};

// The base of one kind of value. Its accessors read the type of the value's
// representation as a Type; a type of another kind reads as an empty Type
// (empty names, count 0, empty references), and so does an index at or past
// the member count. Each base makes public the accessors its kind has. They
// are not virtual: no value class answers them otherwise, but for the system
// exception's repository id (see exception_base.h).
template <class Self, class Type>
class _Cindral_KindBase : public _Cindral_ValueClass<Self, _Cindral_TxType> {
 protected:
  const _Cindral_String& repository_id() const { return type_object().id(); }
  const _Cindral_String& name() const { return type_object().name(); }
  uint32_t member_count() const { return type_object().member_count(); }
  const _Cindral_String& member_name(uint32_t index) const { return type_object().member_name(index); }
  const _Cindral_TypeRef& member_type(uint32_t index) const { return type_object().member_type(index); }
  const _Cindral_TypeRef& element_type() const { return type_object().element(); }

  const Type& type_object() const {
    static const Type none(0);
    const Type* found = cindral_type_cast<Type>(this->type());
    return found != nullptr ? *found : none;
  }
};
