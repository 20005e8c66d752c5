// IDL type objects: one class per kind of type, all derived from
// _Cindral_IDL_BaseType. Code holds them through _Cindral_TypeRef. A type
// object on the heap (heap flag set) is shared by counting; a static one
// (heap flag 0) lives until exit. Each has a generic view of its parameters
// (which structural equality walks) and writes and reads them as the body of
// its type code. Every class has an empty form that the type-code reader fills.
#pragma once
#include "cindral/string.h"
#include "cindral/type_ref.h"

#include <atomic>
#include <cstdint>
#include <vector>

// One parameter of a type object, seen generically: a number, or a type
// reference or string that the type object keeps.
struct _Cindral_TypeParameter {
  int32_t kind = tk_null;  // 0 none, 3 long, 5 unsigned long, 10 octet, 12 type reference, 18 string
  uint32_t number = 0;
  const _Cindral_TypeRef* type = nullptr;
  const _Cindral_String* string = nullptr;

  static _Cindral_TypeParameter of_long(int32_t value) { return {tk_long, uint32_t(value)}; }
  static _Cindral_TypeParameter of_ulong(uint32_t value) { return {tk_ulong, value}; }
  static _Cindral_TypeParameter of_type(const _Cindral_TypeRef& value) { return {tk_TypeCode, 0, &value}; }
  static _Cindral_TypeParameter of_string(const _Cindral_String& value) { return {tk_string, 0, nullptr, &value}; }
  // A holder that refers to the number (in this parameter) or to the object
  // in place; empty for kind 0.
  _Cindral_ValueHolder holder();
};

class _Cindral_TypeGroup;

class _Cindral_IDL_BaseType {
 public:
  virtual ~_Cindral_IDL_BaseType() = default;
  _Cindral_IDL_BaseType(const _Cindral_IDL_BaseType&) = delete;
  _Cindral_IDL_BaseType& operator=(const _Cindral_IDL_BaseType&) = delete;

  virtual int32_t kind() const = 0;
  virtual uint32_t parameter_count() const = 0;
  // Parameter `index`; an empty parameter beyond the last.
  virtual _Cindral_TypeParameter parameter(uint32_t index) const = 0;
  // The body of the type code; nested types go through out.put_object.
  virtual bool marshal_parameters(_Cindral_Transport_OutStream& out);
  // Reads the body of a type code into this object, replacing what it held.
  virtual bool unmarshal_parameters(_Cindral_Transport_InStream& in) = 0;
  // This object for its own class's id, else null (no chain to bases).
  virtual void* cast(_Cindral_ClassId) { return nullptr; }

  int32_t heap() const { return heap_; }
  // Counting does nothing for a static type object. A type object read as
  // part of a type code counts with the whole group read with it.
  void retain();
  void release();
  int32_t references() const;

 protected:
  explicit _Cindral_IDL_BaseType(int32_t heap) : heap_(heap) {}

 private:
  friend class _Cindral_TypeGroup;
  const int32_t heap_;
  std::atomic<int32_t> count_{0};
  _Cindral_TypeGroup* group_ = nullptr;
};

// The type objects read in one outermost type code. They refer to each other
// without counts, and every reference from outside counts the group, so a
// member type kept after the type that contains it (a recursive type's
// element, say) keeps all it may lead back to alive.
class _Cindral_TypeGroup {
 public:
  // Makes one group of `types`: heap objects that nothing but the reader and
  // each other refers to yet. False, and nothing changed, without memory.
  static bool form(const std::vector<_Cindral_IDL_BaseType*>& types);

  void retain() { count_.fetch_add(1, std::memory_order_relaxed); }
  void release();
  int32_t references() const { return count_.load(std::memory_order_relaxed); }

 private:
  _Cindral_TypeGroup() = default;
  std::atomic<int32_t> count_{0};
  std::vector<_Cindral_IDL_BaseType*> members_;
};

// Kinds 0-12: no parameters.
class _Cindral_IDL_SimpleType : public _Cindral_IDL_BaseType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_SimpleType>(); }
  _Cindral_IDL_SimpleType(int32_t kind, int32_t heap) : _Cindral_IDL_BaseType(heap), kind_(kind) {}

  int32_t kind() const override { return kind_; }
  uint32_t parameter_count() const override { return 0; }
  _Cindral_TypeParameter parameter(uint32_t) const override { return {}; }
  bool marshal_parameters(_Cindral_Transport_OutStream&) override { return true; }
  bool unmarshal_parameters(_Cindral_Transport_InStream&) override { return true; }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 private:
  int32_t kind_;
};

class _Cindral_IDL_StringType : public _Cindral_IDL_BaseType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_StringType>(); }
  explicit _Cindral_IDL_StringType(int32_t heap) : _Cindral_IDL_StringType(0, heap) {}
  _Cindral_IDL_StringType(uint32_t bound, int32_t heap) : _Cindral_IDL_BaseType(heap), bound_(bound) {}

  uint32_t bound() const { return bound_; }
  int32_t kind() const override { return tk_string; }
  uint32_t parameter_count() const override { return 1; }
  // Index 1 answers the bound too.
  _Cindral_TypeParameter parameter(uint32_t index) const override;
  bool marshal_parameters(_Cindral_Transport_OutStream& out) override;
  bool unmarshal_parameters(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 private:
  uint32_t bound_;
};

// Sequences (bound, 0 unbounded) and arrays (length) of one element type.
class _Cindral_IDL_SequenceType : public _Cindral_IDL_BaseType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_SequenceType>(); }
  explicit _Cindral_IDL_SequenceType(int32_t heap) : _Cindral_IDL_BaseType(heap) {}
  _Cindral_IDL_SequenceType(const _Cindral_TypeRef& element, uint32_t bound, int32_t heap)
      : _Cindral_IDL_BaseType(heap), element_(element), bound_(bound) {}

  const _Cindral_TypeRef& element() const { return element_; }
  uint32_t bound() const { return bound_; }
  int32_t kind() const override { return tk_sequence; }
  uint32_t parameter_count() const override { return 2; }
  _Cindral_TypeParameter parameter(uint32_t index) const override;
  bool marshal_parameters(_Cindral_Transport_OutStream& out) override;
  bool unmarshal_parameters(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 protected:
  _Cindral_TypeRef element_;
  uint32_t bound_ = 0;
};

class _Cindral_IDL_ArrayType : public _Cindral_IDL_SequenceType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_ArrayType>(); }
  explicit _Cindral_IDL_ArrayType(int32_t heap) : _Cindral_IDL_SequenceType(heap) {}
  _Cindral_IDL_ArrayType(const _Cindral_TypeRef& element, uint32_t length, int32_t heap)
      : _Cindral_IDL_SequenceType(element, length, heap) {}

  uint32_t length() const { return bound_; }
  int32_t kind() const override { return tk_array; }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }
};

// The repository id and name that every named type begins with.
class _Cindral_IDL_NamedType : public _Cindral_IDL_BaseType {
 public:
  const _Cindral_String& id() const { return id_; }
  const _Cindral_String& name() const { return name_; }

 protected:
  _Cindral_IDL_NamedType(const _Cindral_String& id, const _Cindral_String& name, int32_t heap)
      : _Cindral_IDL_BaseType(heap), id_(id), name_(name) {}
  bool marshal_names(_Cindral_Transport_OutStream& out);
  bool unmarshal_names(_Cindral_Transport_InStream& in);
  // Parameters 0 (id) and 1 (name).
  _Cindral_TypeParameter name_parameter(uint32_t index) const;

  _Cindral_String id_;
  _Cindral_String name_;
};

class _Cindral_IDL_ObjrefType : public _Cindral_IDL_NamedType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_ObjrefType>(); }
  explicit _Cindral_IDL_ObjrefType(int32_t heap) : _Cindral_IDL_ObjrefType({}, {}, heap) {}
  _Cindral_IDL_ObjrefType(const _Cindral_String& id, const _Cindral_String& name, int32_t heap)
      : _Cindral_IDL_NamedType(id, name, heap) {}

  int32_t kind() const override { return tk_objref; }
  uint32_t parameter_count() const override { return 2; }
  _Cindral_TypeParameter parameter(uint32_t index) const override { return name_parameter(index); }
  bool marshal_parameters(_Cindral_Transport_OutStream& out) override { return marshal_names(out); }
  bool unmarshal_parameters(_Cindral_Transport_InStream& in) override { return unmarshal_names(in); }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }
};

class _Cindral_IDL_AliasType : public _Cindral_IDL_NamedType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_AliasType>(); }
  explicit _Cindral_IDL_AliasType(int32_t heap) : _Cindral_IDL_NamedType({}, {}, heap) {}
  _Cindral_IDL_AliasType(const _Cindral_String& id, const _Cindral_String& name, const _Cindral_TypeRef& aliased,
                         int32_t heap)
      : _Cindral_IDL_NamedType(id, name, heap), aliased_(aliased) {}

  const _Cindral_TypeRef& aliased() const { return aliased_; }
  int32_t kind() const override { return tk_alias; }
  uint32_t parameter_count() const override { return 3; }
  _Cindral_TypeParameter parameter(uint32_t index) const override;
  bool marshal_parameters(_Cindral_Transport_OutStream& out) override;
  bool unmarshal_parameters(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 private:
  _Cindral_TypeRef aliased_;
};

// Structs (and, below, exceptions): named members of given types. The member
// tables of a generated class are static and only referred to; tables read
// from a type code, or given as vectors, are owned.
class _Cindral_IDL_StructType : public _Cindral_IDL_NamedType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_StructType>(); }
  explicit _Cindral_IDL_StructType(int32_t heap) : _Cindral_IDL_NamedType({}, {}, heap) {}
  // Refers to both tables.
  _Cindral_IDL_StructType(const _Cindral_String& id, const _Cindral_String& name, uint32_t count,
                          const _Cindral_String* names, const _Cindral_TypeRef* types, int32_t heap);
  // Refers to the names; copies the types.
  _Cindral_IDL_StructType(const _Cindral_String& id, const _Cindral_String& name, uint32_t count,
                          const _Cindral_String* names, const _Cindral_TypeRef* const* types, int32_t heap);
  // Owns both (the shorter of the two decides the member count).
  _Cindral_IDL_StructType(const _Cindral_String& id, const _Cindral_String& name, std::vector<_Cindral_String> names,
                          std::vector<_Cindral_TypeRef> types, int32_t heap);

  uint32_t member_count() const { return count_; }
  // Beyond the last member: the shared empty name and the empty reference.
  const _Cindral_String& member_name(uint32_t index) const;
  const _Cindral_TypeRef& member_type(uint32_t index) const;

  int32_t kind() const override { return tk_struct; }
  uint32_t parameter_count() const override { return 2 * count_ + 3; }
  _Cindral_TypeParameter parameter(uint32_t index) const override;
  bool marshal_parameters(_Cindral_Transport_OutStream& out) override;
  bool unmarshal_parameters(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 private:
  uint32_t count_ = 0;
  const _Cindral_String* names_ = nullptr;
  const _Cindral_TypeRef* types_ = nullptr;
  std::vector<_Cindral_String> own_names_;
  std::vector<_Cindral_TypeRef> own_types_;
};

class _Cindral_IDL_ExceptType : public _Cindral_IDL_StructType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_ExceptType>(); }
  using _Cindral_IDL_StructType::_Cindral_IDL_StructType;

  int32_t kind() const override { return tk_except; }
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }
};

class _Cindral_IDL_EnumType : public _Cindral_IDL_NamedType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_EnumType>(); }
  explicit _Cindral_IDL_EnumType(int32_t heap) : _Cindral_IDL_NamedType({}, {}, heap) {}
  // Refers to the names.
  _Cindral_IDL_EnumType(const _Cindral_String& id, const _Cindral_String& name, uint32_t count,
                        const _Cindral_String* names, int32_t heap);
  // Owns the names.
  _Cindral_IDL_EnumType(const _Cindral_String& id, const _Cindral_String& name, std::vector<_Cindral_String> names,
                        int32_t heap);

  uint32_t member_count() const { return count_; }
  const _Cindral_String& member_name(uint32_t index) const;

  int32_t kind() const override { return tk_enum; }
  uint32_t parameter_count() const override { return count_ + 3; }
  _Cindral_TypeParameter parameter(uint32_t index) const override;
  bool marshal_parameters(_Cindral_Transport_OutStream& out) override;
  bool unmarshal_parameters(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 private:
  uint32_t count_ = 0;
  const _Cindral_String* names_ = nullptr;
  std::vector<_Cindral_String> own_names_;
};

// A union: members chosen by a discriminator's label. Labels are held as
// signed 32-bit values and travel in the discriminator's own encoding.
class _Cindral_IDL_UnionType : public _Cindral_IDL_NamedType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_IDL_UnionType>(); }
  explicit _Cindral_IDL_UnionType(int32_t heap) : _Cindral_IDL_NamedType({}, {}, heap) {}
  // Owns the tables (the shortest decides the member count).
  _Cindral_IDL_UnionType(const _Cindral_String& id, const _Cindral_String& name, const _Cindral_TypeRef& discriminator,
                         int32_t default_index, std::vector<int32_t> labels, std::vector<_Cindral_String> names,
                         std::vector<_Cindral_TypeRef> types, int32_t heap);

  const _Cindral_TypeRef& discriminator() const { return discriminator_; }
  int32_t default_index() const { return default_index_; }  // -1: none
  uint32_t member_count() const { return uint32_t(labels_.size()); }
  // Beyond the last member: label 0, the empty name, the empty reference.
  int32_t label(uint32_t index) const;
  const _Cindral_String& member_name(uint32_t index) const;
  const _Cindral_TypeRef& member_type(uint32_t index) const;

  int32_t kind() const override { return tk_union; }
  uint32_t parameter_count() const override { return 3 * member_count() + 5; }
  _Cindral_TypeParameter parameter(uint32_t index) const override;
  bool marshal_parameters(_Cindral_Transport_OutStream& out) override;
  bool unmarshal_parameters(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 private:
  _Cindral_TypeRef discriminator_;
  int32_t default_index_ = -1;
  std::vector<int32_t> labels_;
  std::vector<_Cindral_String> names_;
  std::vector<_Cindral_TypeRef> types_;
};

// The type object seen as T (one of the classes above), or null.
template <class T>
T* cindral_type_cast(_Cindral_IDL_BaseType* type) {
  return type != nullptr ? static_cast<T*>(type->cast(T::class_id())) : nullptr;
}
template <class T>
T* cindral_type_cast(const _Cindral_TypeRef& ref) {
  return cindral_type_cast<T>(ref.type_object());
}

// The type an alias names, through any chain of aliases (a chain deeper than
// the nesting cap, or a loop, gives the empty reference).
_Cindral_TypeRef cindral_resolve_alias(const _Cindral_TypeRef& type);
// The fewest octets a value of the type takes on the wire, saturating; the
// largest value for a type that cannot end (a struct that holds itself).
uint64_t cindral_wire_minimum(const _Cindral_TypeRef& type);
