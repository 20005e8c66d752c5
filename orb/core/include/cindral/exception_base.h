// Exceptions as values: records described by their exception type object
// (see record_base.h). The repository id is not part of the value's own wire
// form (the reply reader and writer handle it).
#pragma once
#include "cindral/record_base.h"

#include <cstdint>

class _Cindral_ExceptionBase : public _Cindral_RecordBase<_Cindral_ExceptionBase, _Cindral_IDL_ExceptType> {
 public:
  // The reply status an exception announces: a user or a system exception.
  enum Category : int32_t { kUser = 1, kSystem = 2 };

  // Virtual: a system exception answers the id of its kind instead.
  virtual const _Cindral_String& repository_id() const { return _Cindral_RecordBase::repository_id(); }
  virtual int32_t exception_category() const = 0;
  // The broker has no exceptions to throw: this only reports.
  virtual void _raise() = 0;
};

class _Cindral_AddressableException
    : public _Cindral_AddressableRecord<_Cindral_AddressableException, _Cindral_ExceptionBase> {
 public:
  // "Cindral::AddressableException".
  static const _Cindral_Representation& _addressable_representation();
};
