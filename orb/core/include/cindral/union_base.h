// Unions: a discriminator, travelling in the encoding of its kind, then the
// member it selects (none when no label matches and there is no default).
#pragma once
#include "cindral/representation.h"
#include "cindral/string.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_UnionBase : public virtual _Cindral_TxType {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_UnionBase>(); }

  // From the union type of the value's representation; beyond the last
  // member: label 0, the empty name and the empty type.
  virtual const _Cindral_String& repository_id() const;
  virtual const _Cindral_String& name() const;
  virtual uint32_t member_count() const;
  virtual const _Cindral_TypeRef& discriminator_type() const;
  virtual int32_t default_index() const;
  virtual int32_t label(uint32_t index) const;
  virtual const _Cindral_String& member_name(uint32_t index) const;
  virtual const _Cindral_TypeRef& member_type(uint32_t index) const;
  // The member the current discriminator selects; -1 for none.
  virtual int32_t active_member() const = 0;
  virtual bool marshal_discriminator(_Cindral_Transport_OutStream& out) = 0;
  virtual bool marshal_member(_Cindral_Transport_OutStream& out) = 0;
  virtual bool unmarshal_discriminator(_Cindral_Transport_InStream& in) = 0;
  virtual bool unmarshal_member(_Cindral_Transport_InStream& in, int32_t index) = 0;

  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
  void* cast(_Cindral_ClassId id) override;
};

class _Cindral_AddressableUnion : public virtual _Cindral_UnionBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_Cindral_AddressableUnion>(); }

  virtual bool set_discriminator(int32_t discriminator) = 0;
  virtual int32_t discriminator() const = 0;
  // As for struct members: on failure the caller keeps what it passed.
  virtual bool set_member(int32_t index, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  // The active member's holder; empty when there is none.
  virtual _Cindral_ValueHolder member() = 0;
  virtual bool set_member_by_label(int32_t label, const _Cindral_ValueHolder& value, int32_t mode) = 0;
  // Selects member `index` and answers its holder; empty when it cannot.
  virtual _Cindral_ValueHolder member_reference(int32_t index) = 0;

  // The discriminator as a label of the discriminator's kind.
  bool marshal_discriminator(_Cindral_Transport_OutStream& out) override;
  // The active member, when there is one.
  bool marshal_member(_Cindral_Transport_OutStream& out) override;
  bool unmarshal_discriminator(_Cindral_Transport_InStream& in) override;
  bool unmarshal_member(_Cindral_Transport_InStream& in, int32_t index) override;
  void* narrow(const _Cindral_Representation& asked) override;
  void* cast(_Cindral_ClassId id) override;

  // "Cindral::AddressableUnion".
  static const _Cindral_Representation& _addressable_representation();
};
