// A reference to an IDL type object, and at the same time the value of the
// IDL kind TypeCode (12): it compares structurally, travels as a type code
// (a complex type met again inside one type code goes as an indirection) and
// can be carried in an any. Heap type objects are shared by counting; static
// ones (heap flag 0) are never counted. An empty reference has kind 0.
#pragma once
#include "cindral/counted.h"
#include "cindral/tckind.h"
#include "cindral/tx_type.h"

#include <cstdint>

class _Cindral_IDL_BaseType;

class _Cindral_TypeRef : public _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_TypeRef>(); }

  _Cindral_TypeRef();
  // Refers to `type`, holding a count on it when it lives on the heap. So do
  // copies and assignments.
  explicit _Cindral_TypeRef(_Cindral_IDL_BaseType* type);
  _Cindral_TypeRef(const _Cindral_TypeRef& other);
  _Cindral_TypeRef& operator=(const _Cindral_TypeRef& other);
  ~_Cindral_TypeRef() override;

  int32_t kind() const;
  bool is_empty() const { return type_ == nullptr; }
  // The type object; the shared kind-0 object when the reference is empty.
  _Cindral_IDL_BaseType* type_object() const;

  // Structural equality: kinds and every parameter, names and ids included;
  // recursive types end because a pair met again counts as equal.
  static bool equal(const _Cindral_TypeRef& a, const _Cindral_TypeRef& b);
  static bool differ(const _Cindral_TypeRef& a, const _Cindral_TypeRef& b) { return !equal(a, b); }

  // The static reference of a kind whose type object is a simple type
  // (0 to 12); the empty reference for any other kind.
  static const _Cindral_TypeRef& simple(int32_t kind);
  // The TypeCode type.
  static const _Cindral_TypeRef& _type();
  static const _Cindral_Representation& _representation();
  // The type reference a holder holds, or null.
  static _Cindral_TypeRef* extract(const _Cindral_ValueHolder& holder);
  // A new empty reference in a holder that owns it.
  static _Cindral_ValueHolder _factory(const _Cindral_Representation& representation);

  // The type code: its kind, then its parameters.
  bool marshal(_Cindral_Transport_OutStream& out) override;
  // Reads a type code; a failed read leaves the reference as it was.
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  const _Cindral_Representation& representation() const override;
  void* narrow(const _Cindral_Representation& asked) override;
  _Cindral_ValueHolder clone() const override;
  void* cast(_Cindral_ClassId id) override;

 private:
  friend class _Cindral_TypeRef_InStream;
  friend class _Cindral_TypeGroup;
  // Gives up the count this reference holds, keeping the type object: a
  // reference inside a group to another member of it.
  void drop_count();
  // Refers to `type` without a count: a recursive type's reference back to
  // the type that contains it, so that the two do not keep each other alive.
  // Copies of such a reference count as usual.
  void refer_without_count(_Cindral_IDL_BaseType* type);

  _Cindral_IDL_BaseType* type_ = nullptr;
  // The count this reference holds on type_, null when it holds none (a
  // static type object counts nothing in any case).
  _Cindral_Counted<_Cindral_IDL_BaseType> owns_;
};
