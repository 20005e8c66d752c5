// The any: one value of any type together with its type, travelling as the
// type code followed by the value.
#pragma once
#include "cindral/representation.h"
#include "cindral/type_ref.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_AnyBase : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AnyBase>(); }

  virtual const _Cindral_Representation& value_representation() const = 0;
  virtual const _Cindral_TypeRef& value_type() const { return value_representation().type(); }
  virtual bool marshal_value(_Cindral_Transport_OutStream& out) = 0;
  // Reads a value of `type` and makes it the held value.
  virtual bool unmarshal_value(const _Cindral_TypeRef& type, _Cindral_Transport_InStream& in) = 0;

  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_AddressableAny : public virtual _Cindral_AnyBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AddressableAny>(); }

  // Holds the holder's value (mode 1 adopts it, others copy). On failure the
  // any keeps its old value and the caller what it passed.
  virtual bool set_value(const _Cindral_ValueHolder& value, int32_t mode) = 0;
  // The held value, which the any keeps owning.
  virtual _Cindral_ValueHolder value() const = 0;

  const _Cindral_Representation& value_representation() const override;
  bool marshal_value(_Cindral_Transport_OutStream& out) override;
  // A default value of the type through the any's own mapping, read, then
  // held. A type code of kind null or void reads as the empty any.
  bool unmarshal_value(const _Cindral_TypeRef& type, _Cindral_Transport_InStream& in) override;
  void* narrow(const _Cindral_Representation&) override { return nullptr; }
  void* cast(_Cindral_ClassId id) override;
};

class _VEK_Any : public virtual _Cindral_AddressableAny {
 public:
  _VEK_Any() = default;
  // Holds a clone of the other's value.
  _VEK_Any(const _VEK_Any& other);
  _VEK_Any& operator=(const _VEK_Any& other);
  ~_VEK_Any() override;

  bool set_value(const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder value() const override { return value_; }
  // The alias the value was read as, else the held value's own type.
  const _Cindral_TypeRef& value_type() const override;
  // As the addressable any; a value read as an alias keeps that alias, so it
  // is written back as it was read.
  bool unmarshal_value(const _Cindral_TypeRef& type, _Cindral_Transport_InStream& in) override;

  // The type of kind any.
  static const _Cindral_TypeRef& _type();
  // The language mapping's any, with a factory of empty anys.
  static const _Cindral_Representation& _representation();
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);
  static _VEK_Any* extract(const _Cindral_ValueHolder& holder);

  const _Cindral_Representation& representation() const override { return _representation(); }
  // The any itself for its own representation; the held value for its
  // representation; for another representation of the same type, the held
  // value converted into it (the any then holds the converted value).
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;
  // Its own interfaces, then whatever the held value answers.
  void* cast(_Cindral_ClassId id) override;

 private:
  _Cindral_ValueHolder value_;
  // Values are made for the type an alias names; the alias itself is kept
  // here until another value is set.
  _Cindral_TypeRef alias_;
};
