#include "iiop/module_hooks.h"

#include "cindral/module_hooks.h"
#include "iiop/bootstrap.h"

#include <cstdio>

namespace {

constexpr const char* kUsage[] = {
    "  IIOP Transport options\n",
    "    -DBidirectionalPolicy=[NORMAL | BOTH]\n",
    "                  select BOTH to allow callbacks on the same port\n",
};

}  // namespace

int32_t IIOP_transport_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_PRINT_USAGE) return print_module_usage(kUsage);
  if (mode == CINDRAL_HOOK_SHUT_DOWN) IIOP::forget_reached_addresses();
  return 0;
}

int32_t IIOP_profile_factories_hook(int32_t) { return 0; }

int32_t IIOP_connection_table_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_SHUT_DOWN) std::fputs("table = 0\n", stdout);
  return 0;
}
