#include "vek/broker_modules.h"

#include "cindral/any.h"
#include "cindral/object.h"
#include "cindral/string.h"
#include "cindral/system_exception.h"
#include "cindral/type_ref.h"
#include "iiop/module_hooks.h"
#include "iop/profile.h"
#include "usb/module_hooks.h"
#include "vek/core_module.h"

namespace {

// The well-known type references: any, Object, string and TypeCode.
int32_t well_known_types_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_INITIALISE) {
    _VEK_Any::_type();
    _Cindral_Object::_type();
    _Cindral_String::_type();
    _Cindral_TypeRef::_type();
  }
  return 0;
}

// The thirteen repository ids of the system exceptions.
int32_t system_exceptions_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_INITIALISE) _Cindral_SystemException::repository_id_of(0);
  return 0;
}

// The object-record mutex is made on its first use and kept.
int32_t object_records_hook(int32_t) { return 0; }

int32_t profile_factories_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_SHUT_DOWN) delete_profile_factory_registry();
  return 0;
}

int32_t profiles_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_INITIALISE) iop_profile_mutex();
  return 0;
}

constexpr _VEK_BrokerModule kModules[] = {
    {"well-known type references", well_known_types_hook},
    {"system exceptions", system_exceptions_hook},
    {"object records", object_records_hook},
    {"profile factories", profile_factories_hook},
    {"profiles", profiles_hook},
    {"core", _VEK_core_module_hook},
    {"TCP transport", IIOP_transport_hook},
    {"TCP profile factories", IIOP_profile_factories_hook},
    {"TCP connection table", IIOP_connection_table_hook},
    {"USB transport", UsbIOP_transport_hook},
    {"USB profile factories", UsbIOP_profile_factories_hook},
    {"USB connection table", UsbIOP_connection_table_hook},
    {"IEEE 1284.4 connection table", Dot4IOP_connection_table_hook},
};

// The hooks are in the table before any code of the broker runs.
[[maybe_unused]] const bool registered_at_load = (register_broker_modules(), true);

}  // namespace

std::span<const _VEK_BrokerModule> broker_modules() { return kModules; }

void register_broker_modules() {
  static const bool done = [] {
    for (const _VEK_BrokerModule& module : kModules) register_module_callback(module.hook);
    return true;
  }();
  (void)done;
}
