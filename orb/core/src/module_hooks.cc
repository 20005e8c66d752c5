#include "cindral/module_hooks.h"

#include <atomic>
#include <cstdio>

namespace {

// Constant-initialised, so registrations made by static initialisers of any
// library find the table ready, whatever order those run in. Start-up and
// shutdown run on one thread while no other uses the broker.
constinit _Cindral_ModuleHook hooks[CINDRAL_MODULE_HOOK_SLOTS] = {};
constinit int32_t hook_count = 0;
constinit std::atomic<_Cindral_ModuleHookObserver> observer{nullptr};

void call(int32_t index, int32_t mode) {
  if (const _Cindral_ModuleHookObserver tell = observer.load(); tell != nullptr) tell(hooks[index], mode);
  hooks[index](mode);
}

}  // namespace

int32_t register_module_callback(_Cindral_ModuleHook hook) {
  if (hook == nullptr || hook_count >= CINDRAL_MODULE_HOOK_SLOTS) return -1;
  hooks[hook_count++] = hook;
  return 0;
}

void run_module_callbacks(int32_t mode) {
  if (mode == CINDRAL_HOOK_SHUT_DOWN) {
    for (int32_t i = hook_count - 1; i >= 0; --i) call(i, mode);
  } else {
    for (int32_t i = 0; i < hook_count; ++i) call(i, mode);
  }
}

int32_t module_callback_count() { return hook_count; }

_Cindral_ModuleHookObserver set_module_callback_observer(_Cindral_ModuleHookObserver given) {
  return observer.exchange(given);
}

int32_t print_module_usage(std::span<const char* const> lines) {
  for (const char* line : lines) std::fputs(line, stdout);
  return 0;
}
