#include "giop/profile.h"

#include "cindral/object_record.h"

_GIOP_Profile* giop_profile_of(_Cindral_ObjectRecord* record) {
  if (record == nullptr) return nullptr;
  _IOP_Profile first;
  if (!record->profiles().first(&first) || first.is_null()) return nullptr;
  return static_cast<_GIOP_Profile*>(first->cast(_GIOP_Profile::class_id()));
}
