// The broker's identity: its instance id (key A of the references it makes)
// and the table of servants it serves by key B, through which a reference
// is located here or elsewhere.
#pragma once
#include "cindral/object.h"
#include "cindral/string.h"

class _Cindral_ServantRecord;

class _VEK_ORB {
 public:
  // The instance id; a new UUID text the first time when none was set.
  static _Cindral_String instance_id();
  // A null id lets the next instance_id make one.
  static void set_instance_id(const _Cindral_String& id);

  // Remote when key A is not this broker's instance id (an empty key never
  // is); collocated when key B names a servant here that is not being
  // deactivated; otherwise none.
  static _Cindral_Location resolve(const _Cindral_String& key_a, const _Cindral_String& key_b);

  // The servants this broker serves by key B (retained while registered).
  static bool add_local_servant(const _Cindral_String& key_b, _Cindral_ServantRecord* record);
  static bool remove_local_servant(const _Cindral_String& key_b);
};
