// Structs: records described by their struct type object (see record_base.h).
#pragma once
#include "cindral/record_base.h"

class _Cindral_StructBase : public _Cindral_RecordBase<_Cindral_StructBase, _Cindral_IDL_StructType> {
 public:
  void* narrow(const _Cindral_Representation&) override { return nullptr; }
};

class _Cindral_AddressableStruct
    : public _Cindral_AddressableRecord<_Cindral_AddressableStruct, _Cindral_StructBase> {
 public:
  // "Cindral::AddressableStruct": through it any struct is reached generically.
  static const _Cindral_Representation& _addressable_representation();
};
