// The broker's thirteen modules in the order their hooks are registered,
// which is the order they start in (and the reverse of the one they stop in).
#pragma once
#include "cindral/module_hooks.h"

#include <span>

struct _VEK_BrokerModule {
  const char* name;
  _Cindral_ModuleHook hook;
};

std::span<const _VEK_BrokerModule> broker_modules();
// Registers the thirteen hooks once; done while the library loads.
void register_broker_modules();
