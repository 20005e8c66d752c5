/*
 * Ties the USB transport and its two profile kinds to the library's start-up and shutdown. Each
 * hook acts on the mode it is given and returns 0 whatever happens. The transport's registration
 * lives from initialise to shutdown, and the lookup of the transport answers null outside that
 * span.
 */
#include "usb/module_hooks.h"

#include "cindral/module_hooks.h"
#include "os/immortal.h"
#include "usb/connection_table.h"
#include "usb/device_layer.h"
#include "usb/profile.h"
#include "usb/transport.h"

#include <new>

namespace {

// Made once and kept: the factory registry refers to them until shutdown.
_UsbIOP_ProfileFactory& usb_factory() { return qz_immortal<_UsbIOP_ProfileFactory>(); }
_Dot4IOP_ProfileFactory& dot4_factory() { return qz_immortal<_Dot4IOP_ProfileFactory>(); }

// From start-up to shutdown.
_Cindral_Transport_Registration* registration = nullptr;

}  // namespace

UsbIOP_Transport::Info* UsbIOP_Transport::transport() {
  return registration != nullptr && registration->registered()
             ? static_cast<UsbIOP_Transport::Info*>(registration->info())
             : nullptr;
}

int32_t UsbIOP_transport_hook(int32_t mode) {
  // A repeated initialise finds the registration set and makes no second transport.
  if (mode == CINDRAL_HOOK_INITIALISE && registration == nullptr) {
    UsbIOP_Transport::Info* info = new (std::nothrow) UsbIOP_Transport::Info;
    if (info != nullptr) {
      // The server is made before the transport is registered. A failure here is ignored, since a
      // later call to `server` tries again.
      info->server();
      registration = new (std::nothrow) _Cindral_Transport_Registration(info);
    }
    // Without a registration nothing has taken the info over; when the info itself could not be
    // made, this deletes null.
    if (registration == nullptr) delete info;
  } else if (mode == CINDRAL_HOOK_SHUT_DOWN) {
    delete registration;
    registration = nullptr;
  }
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
