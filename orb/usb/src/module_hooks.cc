#include "usb/module_hooks.h"

#include "cindral/module_hooks.h"
#include "os/immortal.h"
#include "usb/connection_table.h"
#include "usb/device_layer.h"
#include "usb/profile.h"

namespace {

// Made once and kept: the factory registry refers to them until shutdown.
_UsbIOP_ProfileFactory& usb_factory() { return qz_immortal<_UsbIOP_ProfileFactory>(); }
_Dot4IOP_ProfileFactory& dot4_factory() { return qz_immortal<_Dot4IOP_ProfileFactory>(); }

}  // namespace

int32_t UsbIOP_transport_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_INITIALISE) usb_reset_device_tables();
  return 0;
}

int32_t UsbIOP_profile_factories_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_INITIALISE) {
    register_profile_factory(_UsbIOP_Profile::kTag, &usb_factory());
    register_profile_factory(_Dot4IOP_Profile::kTag, &dot4_factory());
  } else if (mode == CINDRAL_HOOK_SHUT_DOWN) {
    unregister_profile_factory(_UsbIOP_Profile::kTag, &usb_factory());
    unregister_profile_factory(_Dot4IOP_Profile::kTag, &dot4_factory());
  }
  return 0;
}

int32_t UsbIOP_connection_table_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_SHUT_DOWN) UsbIOP::UsbConnectionEntry::detach_table();
  return 0;
}

int32_t Dot4IOP_connection_table_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_SHUT_DOWN) UsbIOP::Dot4ConnectionEntry::detach_table();
  return 0;
}
