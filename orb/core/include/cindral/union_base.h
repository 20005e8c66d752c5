// Unions: a discriminator, travelling in the encoding of its kind, then the
// member it selects (none when no label matches and there is no default).
#pragma once
#include "cindral/value_base.h"
#include "cindral/value_holder.h"

#include <cstdint>

class _Cindral_UnionBase : public _Cindral_KindBase<_Cindral_UnionBase, _Cindral_IDL_UnionType> {
 public:
  // From the union type of the value's representation; beyond the last
  // member: label 0, the empty name and the empty type.
  using _Cindral_KindBase::member_count, _Cindral_KindBase::member_name, _Cindral_KindBase::member_type,
      _Cindral_KindBase::name, _Cindral_KindBase::repository_id;
  const _Cindral_TypeRef& discriminator_type() const { return type_object().discriminator(); }
  int32_t default_index() const { return type_object().default_index(); }
  int32_t label(uint32_t index) const { return type_object().label(index); }

  // The member the current discriminator selects; -1 for none.
  virtual int32_t active_member() const = 0;
  virtual bool marshal_discriminator(_Cindral_Transport_OutStream& out) = 0;
  virtual bool marshal_member(_Cindral_Transport_OutStream& out) = 0;
  virtual bool unmarshal_discriminator(_Cindral_Transport_InStream& in) = 0;
  virtual bool unmarshal_member(_Cindral_Transport_InStream& in, int32_t index) = 0;

  bool marshal(_Cindral_Transport_OutStream& out) override;
  bool unmarshal(_Cindral_Transport_InStream& in) override;
};

class _Cindral_AddressableUnion : public _Cindral_AddressableClass<_Cindral_AddressableUnion, _Cindral_UnionBase> {
 public:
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

  // "Cindral::AddressableUnion".
  static const _Cindral_Representation& _addressable_representation();
};
