// The common base of the profiles whose transport speaks GIOP: it adds the
// object key that Requests carry.
#pragma once
#include "iop/octet_seq.h"
#include "iop/profile.h"

class _Cindral_ObjectRecord;

class _GIOP_Profile : public _IOP_ProfileBase {
 public:
  static _Cindral_ClassId class_id() { return cindral_class_id<_GIOP_Profile>(); }

  // The object key as Requests carry it.
  virtual const _IOP_OctetSeq& object_key() const = 0;
  void* cast(_Cindral_ClassId id) override { return id == class_id() ? this : nullptr; }

 protected:
  explicit _GIOP_Profile(uint32_t tag) : _IOP_ProfileBase(tag) {}
};

// The first profile of the record as a GIOP profile; null when the record has
// none or its first profile is of another kind.
_GIOP_Profile* giop_profile_of(_Cindral_ObjectRecord* record);
