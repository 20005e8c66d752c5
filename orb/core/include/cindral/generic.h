// Generic values: what the language mapping makes for a type it has no
// generated class for (the struct inside an any, a user exception in a
// reply). They learn their shape from the type of the representation they
// were made for, keep their parts in value holders that they own, and are
// reached through their addressable interfaces (their own representation
// answers nothing). An alias in the representation is taken as the type it names.
#pragma once
#include "cindral/array_base.h"
#include "cindral/enum_base.h"
#include "cindral/exception_base.h"
#include "cindral/sequence_base.h"
#include "cindral/struct_base.h"
#include "cindral/union_base.h"

#include <cstdint>
#include <functional>
#include <vector>

// The parts of a generic value: one owned holder per member or element.
class _Cindral_GenericParts {
 public:
  using TypeOf = std::function<const _Cindral_TypeRef&(uint32_t index)>;

  _Cindral_GenericParts() = default;
  // A clone of each of the other's parts.
  _Cindral_GenericParts(const _Cindral_GenericParts& other);
  _Cindral_GenericParts& operator=(const _Cindral_GenericParts&) = delete;
  ~_Cindral_GenericParts();

  uint32_t size() const { return uint32_t(parts_.size()); }
  _Cindral_ValueHolder at(uint32_t index) const { return index < size() ? parts_[index] : _Cindral_ValueHolder(); }
  // Resizes to `count`, making default values of type_of(i) through
  // `mapping` for new parts and releasing the parts beyond; false, and
  // unchanged, when the memory (or the budget of values one construction
  // may make) cannot be had.
  bool resize(uint32_t count, const _Cindral_Mapping& mapping, const TypeOf& type_of);
  // Part `index` becomes the holder (adopted in mode 1, else cloned) when
  // its type is `type`; the old part is let go only after that.
  bool set(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode, const _Cindral_TypeRef& type);
  // Writes part `index`; a part that could not be made fails the write
  // rather than leave it out.
  bool marshal(uint32_t index, _Cindral_Transport_OutStream& out, const _Cindral_TypeRef& type) const;

 private:
  std::vector<_Cindral_ValueHolder> parts_;
};

class _Cindral_GenericStruct : public virtual _Cindral_AddressableStruct {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_GenericStruct>(); }
  // Every member a default value of its type.
  explicit _Cindral_GenericStruct(const _Cindral_Representation& representation);
  _Cindral_GenericStruct(const _Cindral_GenericStruct& other);
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

  bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder member_reference(uint32_t index) override { return members_.at(index); }
  bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) override;
  const _Cindral_Representation& representation() const override { return representation_; }
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  _Cindral_Representation representation_;
  _Cindral_GenericParts members_;
};

class _Cindral_GenericException : public virtual _Cindral_AddressableException {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_GenericException>(); }
  _Cindral_GenericException(const _Cindral_Representation& representation, int32_t category);
  _Cindral_GenericException(const _Cindral_GenericException& other);
  // Makes user exceptions.
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

  int32_t exception_category() const override { return category_; }
  // Prints " Cindral::GenericException raised, but not compiled +eh" as a
  // system error message, and returns.
  void _raise() override;
  bool set_member(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder member_reference(uint32_t index) override { return members_.at(index); }
  bool marshal_member(uint32_t index, _Cindral_Transport_OutStream& out) override;
  const _Cindral_Representation& representation() const override { return representation_; }
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  _Cindral_Representation representation_;
  int32_t category_;
  _Cindral_GenericParts members_;
};

class _Cindral_GenericSequence : public virtual _Cindral_AddressableSequence {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_GenericSequence>(); }
  // Empty: length 0.
  explicit _Cindral_GenericSequence(const _Cindral_Representation& representation);
  _Cindral_GenericSequence(const _Cindral_GenericSequence& other);
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

  uint32_t length() const override { return elements_.size(); }
  // New elements are default values; elements beyond the new length are released.
  bool set_length(uint32_t count) override;
  bool set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder element_reference(uint32_t index) override { return elements_.at(index); }
  bool marshal_elements(_Cindral_Transport_OutStream& out) override;
  const _Cindral_Representation& representation() const override { return representation_; }
  // A generic sequence answers no representation.
  void* narrow(const _Cindral_Representation&) override { return nullptr; }
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  _Cindral_Representation representation_;
  _Cindral_GenericParts elements_;
};

class _Cindral_GenericArray : public virtual _Cindral_AddressableArray {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_GenericArray>(); }
  // As many default elements as the array type's length.
  explicit _Cindral_GenericArray(const _Cindral_Representation& representation);
  _Cindral_GenericArray(const _Cindral_GenericArray& other);
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

  bool set_element(uint32_t index, const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder element_reference(uint32_t index) override { return elements_.at(index); }
  // An array whose elements could not all be made fails both ways.
  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  const _Cindral_Representation& representation() const override { return representation_; }
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  _Cindral_Representation representation_;
  _Cindral_GenericParts elements_;
};

class _Cindral_GenericEnum : public virtual _Cindral_AddressableEnum {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_GenericEnum>(); }
  // Value 0.
  explicit _Cindral_GenericEnum(const _Cindral_Representation& representation);
  _Cindral_GenericEnum(const _Cindral_GenericEnum& other);
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

  bool set_value(uint32_t value) override {
    value_ = value;
    return true;
  }
  uint32_t value() const override { return value_; }
  _Cindral_ValueHolder reference() override { return _Cindral_ValueHolder::from_ulong(&value_); }
  const _Cindral_Representation& representation() const override { return representation_; }
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  _Cindral_Representation representation_;
  uint32_t value_ = 0;
};

class _Cindral_GenericUnion : public virtual _Cindral_AddressableUnion {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_GenericUnion>(); }
  // The first member that is not the default one, selected by its label.
  explicit _Cindral_GenericUnion(const _Cindral_Representation& representation);
  _Cindral_GenericUnion(const _Cindral_GenericUnion& other);
  ~_Cindral_GenericUnion() override;
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

  int32_t active_member() const override { return active_; }
  bool set_discriminator(int32_t discriminator) override;
  int32_t discriminator() const override { return discriminator_; }
  bool set_member(int32_t index, const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder member() override { return member_; }
  bool set_member_by_label(int32_t label, const _Cindral_ValueHolder& value, int32_t mode) override;
  _Cindral_ValueHolder member_reference(int32_t index) override;
  bool marshal_member(_Cindral_Transport_OutStream& out) override;
  const _Cindral_Representation& representation() const override { return representation_; }
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  // The member a discriminator selects: the first non-default member with
  // that label, else the default index (-1: none).
  int32_t selection(int32_t discriminator) const;
  // Makes member `index` the active one, with a default value when it changes.
  bool select(int32_t index);

  _Cindral_Representation representation_;
  int32_t discriminator_ = 0;
  int32_t active_ = -1;
  _Cindral_ValueHolder member_;
};
