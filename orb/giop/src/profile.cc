#include "giop/profile.h"

#include "cindral/object_record.h"

_GIOP_Profile* giop_profile_of(_Cindral_ObjectRecord* record) {
  // Borrowed, not counted: a record's profiles are fixed when it is made
  // and live as long as it does.
  const _IOP_Profile* first = record != nullptr ? record->profiles().front() : nullptr;
  if (first == nullptr || first->is_null()) return nullptr;
  return static_cast<_GIOP_Profile*>((*first)->cast(_GIOP_Profile::class_id()));
}
