/*
 * Ties the IIOP transport to start-up and shutdown: each hook is called with a mode, acts on the
 * modes it knows and returns 0 for the others. The transport hook owns the one registration,
 * through which transport() finds the Info; before start-up and after shutdown it finds null. The
 * factory hook registers one factory per profile tag and later unregisters the same two objects.
 */
#include "iiop/module_hooks.h"

#include "cindral/module_hooks.h"
#include "iiop/bootstrap.h"
#include "iiop/connection_table.h"
#include "iiop/profile.h"
#include "iiop/transport.h"
#include "os/immortal.h"

#include <cstdio>
#include <new>

namespace {

constexpr const char* kUsage[] = {
    "  IIOP Transport options\n",
    "    -DBidirectionalPolicy=[NORMAL | BOTH]\n",
    "                  select BOTH to allow callbacks on the same port\n",
};

// From start-up to shutdown.
_Cindral_Transport_Registration* registration = nullptr;

// Made once and kept: the factory registry refers to them until shutdown.
_IIOP_ProfileFactory& iiop_factory() { return qz_immortal<_IIOP_ProfileFactory>(); }
_BiDiIIOP_ProfileFactory& bidi_factory() { return qz_immortal<_BiDiIIOP_ProfileFactory>(); }

}  // namespace

IIOP_Transport::Info* IIOP_Transport::transport() {
  // The cast holds because the transport hook registers nothing but an IIOP_Transport::Info.
  return registration != nullptr && registration->registered()
             ? static_cast<IIOP_Transport::Info*>(registration->info())
             : nullptr;
}

int32_t IIOP_transport_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_PRINT_USAGE) return print_module_usage(kUsage);
  // A repeated initialise keeps the first registration.
  if (mode == CINDRAL_HOOK_INITIALISE && registration == nullptr) {
    IIOP_Transport::Info* info = new (std::nothrow) IIOP_Transport::Info;
    if (info != nullptr) registration = new (std::nothrow) _Cindral_Transport_Registration(info);
    // Without a registration to hold it, info would leak.
    if (registration == nullptr) delete info;
  } else if (mode == CINDRAL_HOOK_SHUT_DOWN) {
    delete registration;
    // Null again, so that a later initialise can register anew.
    registration = nullptr;
    IIOP::forget_reached_addresses();
  }
  return 0;
}

int32_t IIOP_profile_factories_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_INITIALISE) {
    register_profile_factory(_IIOP_Profile::kTag, &iiop_factory());
    register_profile_factory(_BiDiIIOP_Profile::kTag, &bidi_factory());
  } else if (mode == CINDRAL_HOOK_SHUT_DOWN) {
    unregister_profile_factory(_IIOP_Profile::kTag, &iiop_factory());
    unregister_profile_factory(_BiDiIIOP_Profile::kTag, &bidi_factory());
  }
  return 0;
}

int32_t IIOP_connection_table_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_SHUT_DOWN) {
    IIOP::ConnectionEntry::detach_table();
    std::fputs("table = 0\n", stdout);
  }
  return 0;
}
