/*
 * Does the core's part of printing usage, start-up and shutdown, chosen by the mode; other modes
 * do nothing and return 0. Start-up makes the error module and a thread key, and shutdown deletes
 * the key and resets the broker's instance id and domain.
 */
#include "vek/core_module.h"

#include "cindral/error_module.h"
#include "cindral/module_hooks.h"
#include "cindral/vek_orb.h"

#include <pthread.h>

namespace {

// A thread-local slot the core keeps from start-up to shutdown.
pthread_key_t thread_key;
bool thread_key_made = false;

constexpr const char* kUsage[] = {
    "\n  Tiber Core options\n",
    "    -?            to display this usage information\n",
    "    -DIOR_DIRECTORY=<shared directory>\n",
    "                  to specify the shared directory for storing IORs\n",
    "\n",
};

}  // namespace

int32_t _VEK_core_module_hook(int32_t mode) {
  if (mode == CINDRAL_HOOK_PRINT_USAGE) return print_module_usage(kUsage);
  if (mode == CINDRAL_HOOK_INITIALISE) {
    _Cindral_error_module();
    // The flag keeps a repeated start-up from making a second key, and shutdown from deleting one
    // whose creation failed.
    if (!thread_key_made) thread_key_made = pthread_key_create(&thread_key, nullptr) == 0;
  } else if (mode == CINDRAL_HOOK_SHUT_DOWN) {
    if (thread_key_made) pthread_key_delete(thread_key);
    thread_key_made = false;
    // The broker's identity goes with it.
    _VEK_ORB::set_instance_id(_Cindral_String());
    _VEK_ORB::store_domain(_Cindral_String());
  }
  return 0;
}
