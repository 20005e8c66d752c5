// The broker as a whole: its start-up and shutdown (ORB_init runs the
// module hooks), its identity (the instance id that references made here
// carry as key A, and the domain), its start-up properties, and the table of
// servants it serves by key B, through which a reference is located here or
// elsewhere.
#pragma once
#include "cindral/object.h"
#include "cindral/string.h"

#include <cstdint>
#include <optional>
#include <string>

class _Cindral_ServantRecord;
class _VEK_Environment;

class _VEK_ORB {
 public:
  // ORB_init with an empty ORB id. The scanner starts the broker this way,
  // with a count of 0.
  static void init(int32_t* argc, char** argv);
  // Undoes one init; the one that brings the count back to 0 runs the
  // hooks in reverse. A shutdown without an init does nothing.
  static void shutdown();

  // The instance id; a new UUID text the first time when none was set.
  // These texts, the properties and the local servants are kept under
  // mutexes made on first use: when one could not be made, the text is
  // null, nothing is stored and nothing is found.
  static _Cindral_String instance_id();
  // A null id lets the next instance_id make one.
  static void set_instance_id(const _Cindral_String& id);
  // The domain; without one set, the property "NX_DOMAIN" when given, else
  // a new UUID text, is stored and returned.
  static _Cindral_String default_domain();
  // A null text lets the next default_domain find one.
  static void store_domain(const _Cindral_String& text);
  // set_instance_id(orb_id), then store_domain(default_domain()).
  static void set_domain(const _Cindral_String& orb_id);

  // A start-up property: its value, the empty text when it was given
  // without one, nothing when absent. Setting a name again replaces it.
  static std::optional<std::string> property(const std::string& name);
  static void set_property(const std::string& name, const std::string& value);

  // The reference that IOR text denotes. Text the IOR reader refuses records
  // InvalidObjRef in the environment and gives the nil reference.
  static _VEK_Object string_to_object(const char* text, int32_t length, _VEK_Environment* env);

  // Remote when key A is not this broker's instance id (an empty key never
  // is); collocated when key B names a servant here that is not being
  // deactivated; otherwise none.
  static _Cindral_Location resolve(const _Cindral_String& key_a, const _Cindral_String& key_b);
  // false when key A is surely not this broker's instance id (resolve would
  // say remote), without a mutex or a copy: the usual answer for a
  // reference to another broker.
  static bool may_be_own_key(const _Cindral_String& key_a);

  // The servants this broker serves by key B (retained while registered).
  static bool add_local_servant(const _Cindral_String& key_b, _Cindral_ServantRecord* record);
  static bool remove_local_servant(const _Cindral_String& key_b);
};

// Parses the broker's options out of the arguments (the program name and
// what it does not consume stay, in order), then starts the modules.
// Only the first of several calls works; each needs a shutdown.
void ORB_init(int32_t* argc, char** argv, const char* orb_id);

// A random (version 4) UUID as 36 characters of lower-case hexadecimal.
std::string cindral_uuid_text();
