// Mappings decide which class represents a value of a given IDL type: they
// turn a type reference into a representation, and make the empty type
// objects that the type-code reader fills. The broker's own values use the
// core mapping ("Cindral Core" 1.0); the generated IDL classes and the stubs'
// argument lists use the language mapping ("VEK" 1.0). Both are process-wide
// objects built on first use.
#pragma once
#include "cindral/representation.h"
#include "cindral/string.h"

#include <cstdint>

class _Cindral_Mapping {
 public:
  _Cindral_Mapping(const _Cindral_String& name, double version);
  virtual ~_Cindral_Mapping() = default;
  _Cindral_Mapping(const _Cindral_Mapping&) = delete;
  _Cindral_Mapping& operator=(const _Cindral_Mapping&) = delete;

  // The representation of `type` under this mapping.
  virtual _Cindral_Representation make_representation(const _Cindral_TypeRef& type, int32_t variant,
                                                      _Cindral_ValueFactory factory) const;
  // A new heap type object of the kind with default contents; null for kind
  // 13 (Principal) and for kinds outside 0-22.
  virtual _Cindral_IDL_BaseType* empty_type(int32_t kind) const;
  // A reference sharing the type object of `type`.
  virtual _Cindral_TypeRef copy_type(const _Cindral_TypeRef& type) const { return type; }
  // Equal names and versions.
  virtual bool equals(const _Cindral_Mapping& other) const;

  const _Cindral_String& name() const { return name_; }
  double version() const { return version_; }

 private:
  _Cindral_String name_;
  double version_;
};

class _Cindral_CoreMapping : public _Cindral_Mapping {
 public:
  static const _Cindral_CoreMapping& instance();

  // A missing factory becomes the default factory.
  _Cindral_Representation make_representation(const _Cindral_TypeRef& type, int32_t variant,
                                              _Cindral_ValueFactory factory) const override;
  // The default value by kind: a zero cell for the simple kinds 2-10, an
  // empty type reference (12), a null string (18); an empty holder otherwise.
  static _Cindral_ValueHolder default_factory(const _Cindral_Representation& representation);

 private:
  _Cindral_CoreMapping();
};

class _VEK_Mapping : public _Cindral_Mapping {
 public:
  static const _VEK_Mapping& instance();

  // By kind: the shared simple representations, the string's and the type
  // reference's own, the given factory when there is one, else the generic
  // values' factories. An alias is represented as the type it names.
  _Cindral_Representation make_representation(const _Cindral_TypeRef& type, int32_t variant,
                                              _Cindral_ValueFactory factory) const override;

 private:
  _VEK_Mapping();
};
